using System.IO;

namespace Velmora.Tessaline
{
    // How this editor names itself to the plugin.
    internal static class EditorIdentity
    {
        // Tied to package.json's "version" by a test of the package's layout.
        public const string PackageVersion = "0.2.0";

        // The project's folder name, as Unity's title bar and the Hub name the
        // project: the editor's working folder is the project's.
        public static string Project()
        {
            return Path.GetFileName(Directory.GetCurrentDirectory().TrimEnd('/', '\\'));
        }
    }
}
