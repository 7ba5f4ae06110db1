using System;
using System.Collections.Generic;
using System.IO;
using System.Net;
using System.Text;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class PluginVerificationTests
    {
        private string folder_;
        private static readonly IPEndPoint s_Local = new IPEndPoint(IPAddress.Loopback, 50123);
        private static readonly IPEndPoint s_Remote = new IPEndPoint(IPAddress.Loopback, 2245);

        private PluginVerification Begin(DateTime now, out string request)
        {
            return PluginVerification.Begin(folder_, now, s_Local, s_Remote, out request);
        }

        [SetUp]
        public void MakeFolder()
        {
            folder_ = Path.Combine(Path.GetTempPath(), "tessaline-test-" + Guid.NewGuid().ToString("N"), "state", "tessaline");
        }

        [TearDown]
        public void RemoveFolder()
        {
            Directory.Delete(Path.GetDirectoryName(Path.GetDirectoryName(folder_)), true);
        }

        [Test]
        public void TheRequestNamesAFileOnlyThisUserCanRead()
        {
            string request;
            var v = Begin(DateTime.UtcNow, out request);
            StringAssert.IsMatch("^[0-9a-f]{32}$", v.FileName);
            StringAssert.IsMatch("^[0-9a-f]{32}$", v.Nonce);
            Assert.AreEqual("{\"event\": \"provePlugin\", \"context\": null, \"payload\": {\"file\": \"" + v.FileName + "\"}}", request);
            Assert.AreEqual(v.Nonce, File.ReadAllText(Path.Combine(folder_, v.FileName)));  // no newline
            if (UserFolder.Current() != UserFolder.Os.Windows)
            {
                Assert.AreEqual("drwx------", Mode(folder_));
                Assert.AreEqual("-rw-------", Mode(Path.Combine(folder_, v.FileName)));
            }
            v.End();
            Assert.IsFalse(File.Exists(Path.Combine(folder_, v.FileName)));
        }

        [Test]
        public void AFolderOthersCanReadIsRefusedWithWhatToFix()
        {
            Directory.CreateDirectory(folder_);
            if (UserFolder.Current() == UserFolder.Os.Windows) return;
            var chmod = System.Diagnostics.Process.Start("chmod", "755 \"" + folder_ + "\"");
            chmod.WaitForExit();
            string request;
            var e = Assert.Throws<IOException>(() => Begin(DateTime.UtcNow, out request));
            StringAssert.Contains(folder_, e.Message);
            CollectionAssert.IsEmpty(Directory.GetFiles(folder_), "no nonce is written into it");
        }

        [Test]
        public void EachRequestIsFresh()
        {
            string request;
            var a = Begin(DateTime.UtcNow, out request);
            var b = Begin(DateTime.UtcNow, out request);
            Assert.AreNotEqual(a.FileName, b.FileName);
            Assert.AreNotEqual(a.Nonce, b.Nonce);
        }

        [Test]
        public void OnlyTheAnswerForThisFileAndThisConnectionCounts()
        {
            string request;
            var v = Begin(DateTime.UtcNow, out request);
            var right = Answer(v.FileName, v.Nonce, s_Local, s_Remote);
            var cases = new Dictionary<string, object>
            {
                { "right", Proof(v.FileName, right) },
                { "other nonce", Proof(v.FileName, Answer(v.FileName, "0123456789abcdef0123456789abcdef", s_Local, s_Remote)) },
                { "other file", Proof("0123456789abcdef0123456789abcdef", right) },
                // A relay: the plugin's answer for the squatter's own connection to it.
                { "other client port", Proof(v.FileName, Answer(v.FileName, v.Nonce, new IPEndPoint(IPAddress.Loopback, 50124), s_Remote)) },
                { "other client address", Proof(v.FileName, Answer(v.FileName, v.Nonce, new IPEndPoint(IPAddress.Parse("127.0.0.2"), 50123), s_Remote)) },
                { "other server port", Proof(v.FileName, Answer(v.FileName, v.Nonce, s_Local, new IPEndPoint(IPAddress.Loopback, 2246))) },
                { "the editor's label", Proof(v.FileName, ConnectionProof.Answer(ConnectionProver.Editor, Encoding.UTF8.GetBytes(v.Nonce), v.FileName, s_Local, s_Remote)) },
                { "upper-case answer", Proof(v.FileName, right.ToUpperInvariant()) },
                { "the nonce itself (the old answer)", new Dictionary<string, object> { { "file", v.FileName }, { "nonce", v.Nonce } } },
                { "no answer", new Dictionary<string, object> { { "file", v.FileName } } },
                { "not an object", right },
                { "null", null },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.Key == "right", v.IsAnsweredBy(c.Value), c.Key);
        }

        [Test]
        public void TheProofExpiresAfterTwoSeconds()
        {
            string request;
            var t0 = new DateTime(2026, 1, 1, 0, 0, 0, DateTimeKind.Utc);
            var v = Begin(t0, out request);
            Assert.IsFalse(v.Expired(t0.AddSeconds(1.9)));
            Assert.IsTrue(v.Expired(t0.AddSeconds(2.1)));
        }

        private static string Answer(string file, string nonce, IPEndPoint local, IPEndPoint remote)
        {
            return ConnectionProof.Answer(ConnectionProver.Plugin, Encoding.UTF8.GetBytes(nonce), file, local, remote);
        }

        private static Dictionary<string, object> Proof(string file, string answer)
        {
            return new Dictionary<string, object> { { "file", file }, { "answer", answer } };
        }

        private static string Mode(string path)
        {
            var p = System.Diagnostics.Process.Start(new System.Diagnostics.ProcessStartInfo("ls", "-ld \"" + path + "\"")
            {
                RedirectStandardOutput = true,
                UseShellExecute = false,
            });
            var line = p.StandardOutput.ReadToEnd();
            p.WaitForExit();
            return Regex.Match(line, "^\\S+").Value.TrimEnd('.', '+');
        }
    }
}
