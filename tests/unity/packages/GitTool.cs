// A script of a package installed from a git URL, for the reach tests. Test code only.
namespace Example.Git
{
    public static class GitTool
    {
        public static int Runs;
        public static void Run() { Runs += 1; }
    }
}
