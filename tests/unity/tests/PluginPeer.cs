using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using Tessaline.StandIn;

namespace Velmora.Tessaline.Tests
{
    // The test as the plugin of one bridge: it answers the editor's proof, writes
    // its own challenge as the plugin does, and reads what the editor sent by name.
    internal sealed class PluginPeer : IDisposable
    {
        public const string Key = "fedcba9876543210fedcba9876543210";
        public readonly FakeLink Link = new FakeLink();
        public readonly string Folder = Path.Combine(Path.GetTempPath(), "tessaline-peer-" + Guid.NewGuid().ToString("N"));
        public DateTime Now = new DateTime(2026, 1, 1, 0, 0, 0, DateTimeKind.Utc);
        public readonly TessalineBridge Bridge;

        public PluginPeer(string project = "Game")
        {
            Bridge = new TessalineBridge(Link, () => Now, () => Folder,
                                         () => new ReflectionReach(new[] { typeof(Gauge).Assembly.GetName().Name }), project);
        }

        public void Dispose()
        {
            if (Directory.Exists(Folder)) Directory.Delete(Folder, true);
        }

        public void Deliver(string action, string context, object settings, long state = 0)
        {
            Link.Deliver(Json.Write(new Dictionary<string, object>
            {
                { "action", action }, { "context", context }, { "settings", settings }, { "state", state },
            }));
        }

        // The payloads of the messages named `eventName` the editor sent, oldest first.
        public List<Dictionary<string, object>> Sent(string eventName, string context = null)
        {
            var found = new List<Dictionary<string, object>>();
            foreach (var text in Link.Sent)
            {
                var m = (Dictionary<string, object>)Json.Parse(text);
                if ((string)m["event"] == eventName && (context == null || m["context"] as string == context))
                    found.Add(m["payload"] as Dictionary<string, object>);
            }
            return found;
        }

        public List<string> EventNames()
        {
            return Link.Sent.ConvertAll(t => (string)((Dictionary<string, object>)Json.Parse(t))["event"]);
        }

        // Connects and proves the plugin; the editor is then Verified.
        public void Verify()
        {
            Link.Connect();
            Bridge.Pump();
            var asked = Sent(Protocol.ProvePlugin);
            var file = (string)asked[asked.Count - 1]["file"];
            var nonce = File.ReadAllText(Path.Combine(Folder, file));
            var answer = ConnectionProof.Answer(ConnectionProver.Plugin, Encoding.UTF8.GetBytes(nonce), file, Link.Local, Link.Remote);
            Deliver(Protocol.PluginProof, null, new Dictionary<string, object> { { "file", file }, { "answer", answer } });
            Bridge.Pump();
        }

        // Connects and stays silent past the deadline; the editor is then Refused.
        public void Refuse()
        {
            Link.Connect();
            Bridge.Pump();
            Now += PluginVerification.Deadline + TimeSpan.FromSeconds(1);
            Bridge.Pump();
        }

        // Writes a challenge file as the plugin does and sends "prove-editor" for it.
        public string Challenge(string content = Key)
        {
            var file = Guid.NewGuid().ToString("N");
            Assert(ProofFolder.CreateFile(Folder, file, Encoding.ASCII.GetBytes(content)));
            Deliver(Protocol.ProveEditorChallenge, null, new Dictionary<string, object> { { "file", file } });
            Bridge.Pump();
            return file;
        }

        // Verified, and the editor proved itself and announced.
        public void Announce()
        {
            Verify();
            Challenge();
        }

        public string ExpectedEditorAnswer(string file, string content = Key)
        {
            return ConnectionProof.Answer(ConnectionProver.Editor, Encoding.ASCII.GetBytes(content), file, Link.Local, Link.Remote);
        }

        private static void Assert(string problem)
        {
            if (problem != null) throw new InvalidOperationException(problem);
        }

        public static void FreshEditor()
        {
            StandInEditor.Reset();
            GaugeHandlers.Seen.Clear();
        }
    }
}
