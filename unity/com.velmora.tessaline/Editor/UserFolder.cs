using System;
using System.IO;
using System.Runtime.InteropServices;
using UnityEngine;

namespace Velmora.Tessaline
{
    // The per-user folder that proves who runs the plugin. The plugin builds the same
    // path from the same variables; framework folder helpers are not used because they
    // disagree across runtimes.
    public static class UserFolder
    {
        public enum Os { Windows, MacOS, Other }

        public static Os Current()
        {
            if (Path.DirectorySeparatorChar == '\\') return Os.Windows;
            return Application.platform == RuntimePlatform.OSXEditor ? Os.MacOS : Os.Other;
        }

        // The folder's path, or null when the variables it is built from are unset.
        public static string For(Os os, Func<string, string> env)
        {
            switch (os)
            {
                case Os.Windows:
                    var local = env("LOCALAPPDATA");
                    return string.IsNullOrEmpty(local) ? null : local.TrimEnd('\\', '/') + "\\Tessaline";
                case Os.MacOS:
                    var home = env("HOME");
                    return string.IsNullOrEmpty(home) ? null : home.TrimEnd('/') + "/Library/Application Support/Tessaline";
                default:
                    var state = ProofFolder.UsableXdgStateHome(env("XDG_STATE_HOME"));
                    if (!string.IsNullOrEmpty(state)) return state.TrimEnd('/') + "/tessaline";
                    var h = env("HOME");
                    return string.IsNullOrEmpty(h) ? null : h.TrimEnd('/') + "/.local/state/tessaline";
            }
        }

        public static string ForThisUser()
        {
            return For(Current(), Environment.GetEnvironmentVariable);
        }

        // Creates the folder readable by its owner only (0700) when it is missing.
        // It is made private under a name of its own and only then renamed into
        // place: an editor starting at the same moment must never find it open to
        // others (it would refuse the plugin), and whichever rename loses keeps
        // the winner's folder.
        public static void Ensure(string path)
        {
            if (Directory.Exists(path)) return;
            var parent = Path.GetDirectoryName(path.TrimEnd('/', '\\'));
            if (!string.IsNullOrEmpty(parent)) Directory.CreateDirectory(parent);
            var fresh = path.TrimEnd('/', '\\') + ".new-" + Guid.NewGuid().ToString("N");
            Directory.CreateDirectory(fresh);
            try
            {
                MakePrivate(fresh, 0x1C0);
                Directory.Move(fresh, path);
            }
            catch (IOException) when (Directory.Exists(path))
            {
                // Another editor's folder took the name first.
            }
            finally
            {
                if (Directory.Exists(fresh)) Directory.Delete(fresh);
            }
        }

        // Gives a file or folder to its owner alone (on Windows %LOCALAPPDATA% is
        // the user's own already).
        public static void MakePrivate(string path, uint mode)
        {
            if (Current() == Os.Windows) return;
            int result;
            try
            {
                result = chmod(path, mode);
            }
            catch (Exception e) when (e is DllNotFoundException || e is EntryPointNotFoundException)
            {
                throw new IOException("cannot make " + path + " private: " + e.Message);
            }
            if (result != 0)
                throw new IOException("cannot make " + path + " private (chmod failed, errno " + Marshal.GetLastWin32Error() + ")");
        }

        [DllImport("libc", SetLastError = true)]
        private static extern int chmod(string path, uint mode);
    }
}
