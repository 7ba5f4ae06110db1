// A script of a package from a registry, for the reach tests: its statics are public,
// and a key must still not reach them. Test code only.
namespace Example.Registry
{
    public static class RegistryTool
    {
        public static int Runs;
        public static void Run() { Runs += 1; }
    }
}
