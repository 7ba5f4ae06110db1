using System;
using System.Collections.Generic;
using System.IO;
using System.Net;
using System.Security.Cryptography;
using System.Text;

namespace Velmora.Tessaline
{
    // One proof that the server on port 2245 runs as this user: a fresh random nonce
    // is written into a new file of the private per-user folder, only the file's name
    // goes over the link, and only a process that can read the file can answer: with an
    // HMAC keyed by the nonce over the file's name and both ends of this connection, so
    // an answer fetched through another connection (a relay) or an earlier one (a
    // replay) never matches. A fresh file for every connection, deleted after use.
    // Thread-safety: main thread only.
    public sealed class PluginVerification
    {
        public static readonly TimeSpan Deadline = TimeSpan.FromSeconds(2);

        private readonly string folder_;
        private string expected_;
        public string FileName { get; private set; }
        public string Nonce { get; private set; }
        public DateTime Started { get; private set; }

        private PluginVerification(string folder) { folder_ = folder; }

        // Writes the file and returns the request to send; throws IOException when the
        // folder is not private or the file cannot be made, with the text saying what to fix.
        internal static PluginVerification Begin(string folder, DateTime now, IPEndPoint local, IPEndPoint remote, out string request)
        {
            var problem = ProofFolder.EnsurePrivate(folder);
            if (problem != null) throw new IOException(problem);
            var v = new PluginVerification(folder)
            {
                FileName = RandomHex(),
                Nonce = RandomHex(),
                Started = now,
            };
            var nonce = new UTF8Encoding(false).GetBytes(v.Nonce);
            problem = ProofFolder.CreateFile(folder, v.FileName, nonce);
            if (problem != null) throw new IOException(problem);
            v.expected_ = ConnectionProof.Answer(ConnectionProver.Plugin, nonce, v.FileName, local, remote);
            var payload = new Dictionary<string, object> { { "file", v.FileName } };
            request = Protocol.EditorMessage(Protocol.ProvePlugin, null, payload);
            return v;
        }

        public string FilePath { get { return Path.Combine(folder_, FileName); } }

        public bool Expired(DateTime now) { return Expired(now, Deadline); }

        // A deadline of zero or less has passed at the first look, whatever comes later.
        internal bool Expired(DateTime now, TimeSpan deadline) { return deadline <= TimeSpan.Zero || now - Started > deadline; }

        // Whether a "plugin-proof" message's settings answer this request on this connection.
        public bool IsAnsweredBy(object settings)
        {
            var s = settings as IDictionary<string, object>;
            if (s == null) return false;
            object file, answer;
            return s.TryGetValue("file", out file) && file as string == FileName
                && s.TryGetValue("answer", out answer) && ConnectionProof.Matches(expected_, answer as string);
        }

        public void End()
        {
            ProofFolder.DeleteFile(folder_, FileName);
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
