using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Net;
using System.Text;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    // The editor's answer to the plugin's challenge: the documented vector, the
    // files it refuses to read, and when the bridge answers at all.
    [TestFixture]
    public class EditorProofTests
    {
        private const string k_File = "0123456789abcdef0123456789abcdef";
        private static readonly IPEndPoint k_Client = new IPEndPoint(IPAddress.Loopback, 50312);
        private static readonly IPEndPoint k_Server = new IPEndPoint(IPAddress.Loopback, 2245);
        private PluginPeer peer_;

        [SetUp]
        public void Start()
        {
            PluginPeer.FreshEditor();
            peer_ = new PluginPeer();
            Assert.IsNull(ProofFolder.EnsurePrivate(peer_.Folder));
        }

        [TearDown]
        public void End() { peer_.Dispose(); }

        private static Dictionary<string, object> FileSettings(string file) { return new Dictionary<string, object> { { "file", file } }; }

        [Test]
        public void TheDocumentedVector()
        {
            Assert.IsNull(ProofFolder.CreateFile(peer_.Folder, k_File, Encoding.ASCII.GetBytes(PluginPeer.Key)));
            string problem;
            var text = EditorProof.Answer(peer_.Folder, FileSettings(k_File), k_Client, k_Server, out problem);
            Assert.IsNull(problem);
            Assert.AreEqual("{\"event\": \"editorProof\", \"context\": null, \"payload\": {\"file\": \"" + k_File
                            + "\", \"answer\": \"b43fdc799247952fcdd27a4d439359efde4d9caf441cd635ae09a0129b593541\"}}", text);
        }

        private static void Run(string file, params string[] args)
        {
            using (var p = Process.Start(new ProcessStartInfo(file, string.Join(" ", args)) { UseShellExecute = false })) p.WaitForExit();
        }

        // What the plugin's read refuses, the editor's does too: no link followed,
        // nothing but a plain file, nothing above 256 bytes, only a file name.
        [Test]
        public void FilesItRefusesToRead()
        {
            var outside = Path.Combine(Path.GetTempPath(), "tessaline-outside-" + Guid.NewGuid().ToString("N"));
            File.WriteAllText(outside, PluginPeer.Key);
            try
            {
                var cases = new[]
                {
                    new { Name = "a1111111111111111111111111111111", Make = (Action<string>)(p => Run("ln", "-s", outside, p)), Why = "symbolic link" },
                    new { Name = "a2222222222222222222222222222222", Make = (Action<string>)(p => Run("mkfifo", p)), Why = "not a plain file" },
                    new { Name = "a3333333333333333333333333333333", Make = (Action<string>)(p => File.WriteAllText(p, new string('a', 257))), Why = "larger than 256" },
                    new { Name = "a4444444444444444444444444444444", Make = (Action<string>)(p => { }), Why = "does not exist" },
                    new { Name = "../" + Path.GetFileName(outside), Make = (Action<string>)(p => { }), Why = "32 hexadecimal" },
                };
                foreach (var c in cases)
                {
                    c.Make(Path.Combine(peer_.Folder, c.Name));
                    string problem;
                    Assert.IsNull(EditorProof.Answer(peer_.Folder, FileSettings(c.Name), k_Client, k_Server, out problem), c.Why);
                    StringAssert.Contains(c.Why, problem);
                }
                string none;
                Assert.IsNull(EditorProof.Answer(peer_.Folder, null, k_Client, k_Server, out none));
                Assert.IsNotNull(none);
            }
            finally { File.Delete(outside); }
        }

        [Test]
        public void AVerifiedEditorAsksOnceAndAnswersTheFirstChallengeOnly()
        {
            peer_.Link.Connect();
            peer_.Deliver(Protocol.ProveEditorChallenge, null, FileSettings(k_File));
            peer_.Bridge.Pump();
            CollectionAssert.IsEmpty(peer_.Sent(Protocol.ProveEditor), "not before the plugin's proof is decided");

            peer_.Link.Lose();
            peer_.Verify();
            Assert.AreEqual(1, peer_.Sent(Protocol.ProveEditor).Count);
            CollectionAssert.IsEmpty(peer_.Sent(Protocol.EditorProof), "a challenge that came before the question is not answered");
            var file = peer_.Challenge();
            var second = peer_.Challenge();
            var answers = peer_.Sent(Protocol.EditorProof);
            Assert.AreEqual(1, answers.Count);
            Assert.AreEqual(file, answers[0]["file"]);
            Assert.AreEqual(peer_.ExpectedEditorAnswer(file), answers[0]["answer"]);
            Assert.AreNotEqual(file, second);

            // A new connection is asked again, and its answer names its own ends.
            peer_.Link.Lose();
            peer_.Verify();
            var third = peer_.Challenge();
            answers = peer_.Sent(Protocol.EditorProof);
            Assert.AreEqual(2, answers.Count);
            Assert.AreEqual(peer_.ExpectedEditorAnswer(third), answers[1]["answer"]);
        }

        [Test]
        public void ARefusingEditorStillProvesItselfSoThePluginCanShowTheRefusal()
        {
            peer_.Refuse();
            Assert.AreEqual(ConnectionStatus.Refused, peer_.Bridge.Status);
            Assert.AreEqual(1, peer_.Sent(Protocol.ProveEditor).Count);
            var file = peer_.Challenge();
            Assert.AreEqual(peer_.ExpectedEditorAnswer(file), peer_.Sent(Protocol.EditorProof)[0]["answer"]);
        }
    }
}
