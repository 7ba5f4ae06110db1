using System;
using System.IO;
using System.Text.RegularExpressions;

namespace Velmora.Tessaline
{
    // The proof files in the per-user folder, used only once the folder has been
    // found to be private: a real folder (not a symbolic link) of this user that no
    // one else may read, write or enter. Every refusal is one sentence that says what
    // is wrong and, for the folder, what to fix; the plugin words them the same way.
    // On Windows the folder must be a real folder (no link or junction); its access
    // list is not examined here (%LOCALAPPDATA% is the user's own unless changed).
    internal static class ProofFolder
    {
        public const int MaxFileBytes = 256;
        private const uint k_PrivateFile = 0x180;  // 0600

        private static readonly Regex s_FileName = new Regex("^[0-9a-fA-F]{32}$");

        // XDG_STATE_HOME as the XDG Base Directory specification lets it count: an
        // absolute path only; a relative or empty one is as good as unset (null).
        public static string UsableXdgStateHome(string value)
        {
            return !string.IsNullOrEmpty(value) && value[0] == '/' ? value : null;
        }

        public static bool IsFileName(string name)
        {
            return name != null && s_FileName.IsMatch(name);
        }

        // Null when `folder` is private; otherwise why not.
        public static string Problem(string folder)
        {
            if (UserFolder.Current() == UserFolder.Os.Windows) return WindowsProblem(folder);
            UnixFileStatus? found;
            try { found = UnixFileStatus.Of(folder); }
            catch (IOException e) { return "the folder " + folder + " cannot be examined: " + e.Message; }
            if (found == null) return "the folder " + folder + " does not exist";
            var status = found.Value;
            if (status.IsSymbolicLink)
                return "the folder " + folder + " is a symbolic link: replace it with a real folder (mode 700)";
            if (!status.IsDirectory)
                return "the folder " + folder + " is not a folder: remove it so that it is made again";
            uint user = UnixFileStatus.UserId();
            if (status.Owner != user)
                return "the folder " + folder + " belongs to user " + status.Owner + ", not to this user (" + user + "): remove it so that it is made again";
            if ((status.Permissions & 0x3F) != 0)
                return "the folder " + folder + " is open to others (mode " + Octal(status.Permissions & 0x1FF) + "): make it private with chmod 700 " + folder;
            return null;
        }

        // Makes the folder (mode 0700) when it is missing, then checks it.
        public static string EnsurePrivate(string folder)
        {
            if (string.IsNullOrEmpty(folder)) return "no per-user folder (neither XDG_STATE_HOME, HOME nor LOCALAPPDATA is set)";
            try { UserFolder.Ensure(folder); }
            catch (IOException e) { return "the folder " + folder + " cannot be made: " + e.Message; }
            catch (UnauthorizedAccessException e) { return "the folder " + folder + " cannot be made: " + e.Message; }
            return Problem(folder);
        }

        // Writes `bytes` into the new file `name` of the private `folder`, then leaves it
        // to the user alone. Null, or why it could not: an existing file of that name
        // (even a dangling link) is never written through.
        public static string CreateFile(string folder, string name, byte[] bytes)
        {
            if (!IsFileName(name)) return "the file name is not 32 hexadecimal digits";
            var problem = Problem(folder);
            if (problem != null) return problem;
            var path = Path.Combine(folder, name);
            try
            {
                using (var stream = new FileStream(path, FileMode.CreateNew, FileAccess.Write, FileShare.None))
                {
                    UserFolder.MakePrivate(path, k_PrivateFile);
                    stream.Write(bytes, 0, bytes.Length);
                }
                return null;
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                return "the file " + name + " cannot be created: " + e.Message;
            }
        }

        // The bytes of the file `name` in the private `folder`: a plain file of this
        // user, not a link, at most MaxFileBytes long. Null, with `problem` set, otherwise.
        public static byte[] ReadFile(string folder, string name, out string problem)
        {
            problem = IsFileName(name) ? Problem(folder) : "the file name is not 32 hexadecimal digits";
            if (problem != null) return null;
            var path = Path.Combine(folder, name);
            problem = FileProblem(path, name);
            if (problem != null) return null;
            try
            {
                // The folder is the user's alone, so nothing but the user can swap the
                // file between the check and this open.
                using (var stream = new FileStream(path, FileMode.Open, FileAccess.Read, FileShare.ReadWrite))
                {
                    var buffer = new byte[MaxFileBytes + 1];
                    int got = 0, n;
                    while (got < buffer.Length && (n = stream.Read(buffer, got, buffer.Length - got)) > 0) got += n;
                    if (got > MaxFileBytes)
                    {
                        problem = "the file " + name + " is larger than " + MaxFileBytes + " bytes";
                        return null;
                    }
                    var bytes = new byte[got];
                    Array.Copy(buffer, bytes, got);
                    return bytes;
                }
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                problem = "the file " + name + " cannot be read: " + e.Message;
                return null;
            }
        }

        public static void DeleteFile(string folder, string name)
        {
            if (!IsFileName(name)) return;
            try { File.Delete(Path.Combine(folder, name)); }
            catch (IOException) { /* the folder went away: nothing left to clean */ }
            catch (UnauthorizedAccessException) { /* the same, on Windows */ }
        }

        private static string FileProblem(string path, string name)
        {
            if (UserFolder.Current() == UserFolder.Os.Windows)
            {
                if (!File.Exists(path)) return "the file " + name + " does not exist";
                if ((File.GetAttributes(path) & (FileAttributes.ReparsePoint | FileAttributes.Directory)) != 0)
                    return "the file " + name + " is not a plain file";
                if (new FileInfo(path).Length > MaxFileBytes) return "the file " + name + " is larger than " + MaxFileBytes + " bytes";
                return null;
            }
            UnixFileStatus? found;
            try { found = UnixFileStatus.Of(path); }
            catch (IOException e) { return "the file " + name + " cannot be examined: " + e.Message; }
            if (found == null) return "the file " + name + " does not exist";
            var status = found.Value;
            if (status.IsSymbolicLink) return "the file " + name + " is a symbolic link";
            if (!status.IsRegularFile) return "the file " + name + " is not a plain file";
            if (status.Owner != UnixFileStatus.UserId()) return "the file " + name + " belongs to user " + status.Owner;
            if (new FileInfo(path).Length > MaxFileBytes) return "the file " + name + " is larger than " + MaxFileBytes + " bytes";
            return null;
        }

        private static string WindowsProblem(string folder)
        {
            if (!Directory.Exists(folder))
                return File.Exists(folder)
                    ? "the folder " + folder + " is not a folder: remove it so that it is made again"
                    : "the folder " + folder + " does not exist";
            if ((File.GetAttributes(folder) & FileAttributes.ReparsePoint) != 0)
                return "the folder " + folder + " is a link or junction: replace it with a real folder";
            return null;
        }

        private static string Octal(uint mode)
        {
            return "0" + Convert.ToString(mode, 8).PadLeft(3, '0');
        }
    }
}
