using System.Collections.Generic;
using System.Net;

namespace Velmora.Tessaline
{
    // The editor's answer to the plugin's "prove-editor": only a process of this
    // user can read the file the plugin wrote into the private per-user folder, and
    // the answer is an HMAC keyed by its bytes over the file's name and both ends of
    // this connection, so it proves nothing on any other connection. The file is
    // read as the plugin reads the editor's: no link followed, a plain file of the
    // user's, at most 256 bytes (ProofFolder.ReadFile). Tiny file IO on the main
    // thread, as the plugin's own proof does when it writes its file.
    internal static class EditorProof
    {
        // The "editorProof" text for the challenge's settings, or null with why not.
        public static string Answer(string folder, object settings, IPEndPoint local, IPEndPoint remote, out string problem)
        {
            var s = settings as IDictionary<string, object>;
            object fileValue = null;
            if (s != null) s.TryGetValue("file", out fileValue);
            var file = fileValue as string;
            if (!ProofFolder.IsFileName(file))
            {
                problem = "the plugin's challenge names no file of 32 hexadecimal digits";
                return null;
            }
            if (string.IsNullOrEmpty(folder))
            {
                problem = "no per-user folder (neither XDG_STATE_HOME, HOME nor LOCALAPPDATA is set)";
                return null;
            }
            var bytes = ProofFolder.ReadFile(folder, file, out problem);
            if (bytes == null) return null;
            string answer;
            try
            {
                answer = ConnectionProof.Answer(ConnectionProver.Editor, bytes, file, local, remote);
            }
            catch (System.ArgumentException e)
            {
                problem = e.Message;
                return null;
            }
            var payload = new Dictionary<string, object> { { "file", file }, { "answer", answer } };
            return Protocol.EditorMessage(Protocol.EditorProof, null, payload);
        }
    }
}
