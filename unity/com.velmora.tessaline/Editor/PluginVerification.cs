using System;
using System.Collections.Generic;
using System.IO;
using System.Security.Cryptography;
using System.Text;

namespace Velmora.Tessaline
{
    // One proof that the server on port 2245 runs as this user: a fresh random nonce
    // is written into a file of the per-user folder, only the file's name goes over the
    // link, and only a process that can read the folder can answer with the content.
    // Thread-safety: main thread only.
    public sealed class PluginVerification
    {
        public static readonly TimeSpan Deadline = TimeSpan.FromSeconds(2);

        private readonly string folder_;
        public string FileName { get; private set; }
        public string Nonce { get; private set; }
        public DateTime Started { get; private set; }

        private PluginVerification(string folder) { folder_ = folder; }

        // Writes the file and returns the request to send; throws IOException (or
        // UnauthorizedAccessException) when the folder cannot be written.
        public static PluginVerification Begin(string folder, DateTime now, out string request)
        {
            if (string.IsNullOrEmpty(folder)) throw new IOException("no per-user folder (neither XDG_STATE_HOME, HOME nor LOCALAPPDATA is set)");
            UserFolder.Ensure(folder);
            var v = new PluginVerification(folder)
            {
                FileName = RandomHex(),
                Nonce = RandomHex(),
                Started = now,
            };
            // Private before the nonce is in it, even in a folder that others may read.
            using (File.Create(v.FilePath)) { }
            UserFolder.MakePrivate(v.FilePath, 0x180);
            File.WriteAllText(v.FilePath, v.Nonce, new UTF8Encoding(false));
            var payload = new Dictionary<string, object> { { "file", v.FileName } };
            request = Protocol.EditorMessage("verifyPlugin", null, payload);
            return v;
        }

        public string FilePath { get { return Path.Combine(folder_, FileName); } }

        public bool Expired(DateTime now) { return now - Started > Deadline; }

        // Whether a "plugin-verified" message's settings answer this request.
        public bool IsAnsweredBy(object settings)
        {
            var s = settings as IDictionary<string, object>;
            if (s == null) return false;
            object file, nonce;
            return s.TryGetValue("file", out file) && file as string == FileName
                && s.TryGetValue("nonce", out nonce) && nonce as string == Nonce;
        }

        public void End()
        {
            try { File.Delete(FilePath); }
            catch (IOException) { /* already gone or the folder went away: nothing to clean */ }
            catch (UnauthorizedAccessException) { /* the same, on Windows */ }
        }

        private static string RandomHex()
        {
            var bytes = new byte[16];
            using (var rng = RandomNumberGenerator.Create()) rng.GetBytes(bytes);
            var sb = new StringBuilder(32);
            foreach (var b in bytes) sb.Append(b.ToString("x2"));
            return sb.ToString();
        }
    }
}
