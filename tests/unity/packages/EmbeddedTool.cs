// A script of a package embedded in the project (Packages/<name>/ in the project's
// folder): the project's own code, which a key may reach. Test code only.
namespace Example.Embedded
{
    public static class EmbeddedTool
    {
        public static int Runs;
        public static void Run() { Runs += 1; }
    }
}
