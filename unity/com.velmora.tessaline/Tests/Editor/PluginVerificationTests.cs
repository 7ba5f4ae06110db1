using System;
using System.Collections.Generic;
using System.IO;
using System.Text.RegularExpressions;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class PluginVerificationTests
    {
        private string folder_;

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
            var v = PluginVerification.Begin(folder_, DateTime.UtcNow, out request);
            StringAssert.IsMatch("^[0-9a-f]{32}$", v.FileName);
            StringAssert.IsMatch("^[0-9a-f]{32}$", v.Nonce);
            Assert.AreEqual("{\"event\": \"verifyPlugin\", \"context\": null, \"payload\": {\"file\": \"" + v.FileName + "\"}}", request);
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
        public void AFolderOthersCanReadStillGetsAPrivateFile()
        {
            Directory.CreateDirectory(folder_);
            if (UserFolder.Current() == UserFolder.Os.Windows) return;
            var chmod = System.Diagnostics.Process.Start("chmod", "755 \"" + folder_ + "\"");
            chmod.WaitForExit();
            string request;
            var v = PluginVerification.Begin(folder_, DateTime.UtcNow, out request);
            Assert.AreEqual("-rw-------", Mode(Path.Combine(folder_, v.FileName)));
        }

        [Test]
        public void EachRequestIsFresh()
        {
            string request;
            var a = PluginVerification.Begin(folder_, DateTime.UtcNow, out request);
            var b = PluginVerification.Begin(folder_, DateTime.UtcNow, out request);
            Assert.AreNotEqual(a.FileName, b.FileName);
            Assert.AreNotEqual(a.Nonce, b.Nonce);
        }

        [Test]
        public void OnlyTheFileAndItsNonceAnswer()
        {
            string request;
            var v = PluginVerification.Begin(folder_, DateTime.UtcNow, out request);
            var cases = new Dictionary<string, object>
            {
                { "right", Answer(v.FileName, v.Nonce) },
                { "other nonce", Answer(v.FileName, "0123456789abcdef0123456789abcdef") },
                { "other file", Answer("0123456789abcdef0123456789abcdef", v.Nonce) },
                { "nonce with a newline", Answer(v.FileName, v.Nonce + "\n") },
                { "upper-case nonce", Answer(v.FileName, v.Nonce.ToUpperInvariant()) },
                { "no nonce", new Dictionary<string, object> { { "file", v.FileName } } },
                { "not an object", v.Nonce },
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
            var v = PluginVerification.Begin(folder_, t0, out request);
            Assert.IsFalse(v.Expired(t0.AddSeconds(1.9)));
            Assert.IsTrue(v.Expired(t0.AddSeconds(2.1)));
        }

        private static Dictionary<string, object> Answer(string file, string nonce)
        {
            return new Dictionary<string, object> { { "file", file }, { "nonce", nonce } };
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
