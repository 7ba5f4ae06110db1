using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Text;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class ProofFolderTests
    {
        private const string k_Name = "0123456789abcdef0123456789abcdef";
        private string m_Root;
        private string m_Folder;

        [SetUp]
        public void MakeFolder()
        {
            m_Root = Path.Combine(Path.GetTempPath(), "tessaline-test-" + Guid.NewGuid().ToString("N"));
            m_Folder = Path.Combine(m_Root, "tessaline");
            Assert.IsNull(ProofFolder.EnsurePrivate(m_Folder));
        }

        [TearDown]
        public void RemoveFolder()
        {
            Run("rm", "-rf", m_Root);
        }

        private static bool IsUnix { get { return UserFolder.Current() != UserFolder.Os.Windows; } }
        private static bool IsRoot { get { return IsUnix && UnixFileStatus.UserId() == 0; } }

        [Test]
        public void CreatesANewPrivateFileAndReadsItBack()
        {
            Assert.IsNull(ProofFolder.CreateFile(m_Folder, k_Name, Encoding.ASCII.GetBytes("nonce")));
            if (IsUnix) Assert.AreEqual(0x180u, UnixFileStatus.Of(Path.Combine(m_Folder, k_Name)).Value.Permissions);
            string problem;
            CollectionAssert.AreEqual(Encoding.ASCII.GetBytes("nonce"), ProofFolder.ReadFile(m_Folder, k_Name, out problem));
            Assert.IsNull(problem);

            StringAssert.StartsWith("the file " + k_Name + " cannot be created", ProofFolder.CreateFile(m_Folder, k_Name, new byte[1]));
            CollectionAssert.AreEqual(Encoding.ASCII.GetBytes("nonce"), ProofFolder.ReadFile(m_Folder, k_Name, out problem), "not overwritten");
            ProofFolder.DeleteFile(m_Folder, k_Name);
            Assert.IsFalse(File.Exists(Path.Combine(m_Folder, k_Name)));
        }

        [Test]
        public void NeverWritesThroughALinkPlantedUnderTheName()
        {
            if (!IsUnix) return;
            Run("ln", "-s", Path.Combine(m_Root, "target"), Path.Combine(m_Folder, k_Name));
            StringAssert.StartsWith("the file " + k_Name + " cannot be created", ProofFolder.CreateFile(m_Folder, k_Name, new byte[1]));
            Assert.IsFalse(File.Exists(Path.Combine(m_Root, "target")));
        }

        [Test]
        public void RefusesAFolderThatIsNotPrivateWithWhatToFix()
        {
            if (!IsUnix) return;
            var cases = new List<KeyValuePair<Func<string>, string>>
            {
                Case(() => { Run("chmod", "750", m_Folder); return m_Folder; }, "the folder @ is open to others (mode 0750): make it private with chmod 700 @"),
                Case(() => { Run("chmod", "701", m_Folder); return m_Folder; }, "the folder @ is open to others (mode 0701): make it private with chmod 700 @"),
                Case(() => { Run("ln", "-s", m_Folder, m_Root + "/link"); return m_Root + "/link"; }, "the folder @ is a symbolic link: replace it with a real folder (mode 700)"),
                Case(() => { File.WriteAllText(m_Root + "/plain", "x"); return m_Root + "/plain"; }, "the folder @ is not a folder: remove it so that it is made again"),
                Case(() => m_Root + "/none", "the folder @ does not exist"),
            };
            if (IsRoot)
                cases.Add(Case(() => { Run("chown", "65534", m_Folder); return m_Folder; }, "the folder @ belongs to user 65534, not to this user (0): remove it so that it is made again"));
            foreach (var c in cases)
            {
                RemoveFolder();
                MakeFolder();
                File.WriteAllText(Path.Combine(m_Folder, k_Name), "nonce");
                var folder = c.Key();
                var expected = c.Value.Replace("@", folder);
                Assert.AreEqual(expected, ProofFolder.Problem(folder));
                string problem;
                Assert.IsNull(ProofFolder.ReadFile(folder, k_Name, out problem), expected);
                Assert.AreEqual(expected, problem);
                Assert.AreEqual(expected, ProofFolder.CreateFile(folder, "ffffffffffffffffffffffffffffffff", new byte[1]));
            }
        }

        [Test]
        public void RefusesAFileThatIsNotAPlainSmallFileOfTheUser()
        {
            if (!IsUnix) return;
            var path = Path.Combine(m_Folder, k_Name);
            var cases = new List<KeyValuePair<Action, string>>
            {
                new KeyValuePair<Action, string>(() => { }, "does not exist"),
                new KeyValuePair<Action, string>(() => { File.WriteAllText(m_Root + "/secret", "secret"); Run("ln", "-s", m_Root + "/secret", path); }, "is a symbolic link"),
                new KeyValuePair<Action, string>(() => Run("ln", "-s", "/proc/self/cmdline", path), "is a symbolic link"),
                new KeyValuePair<Action, string>(() => Run("mkfifo", path), "is not a plain file"),
                new KeyValuePair<Action, string>(() => Directory.CreateDirectory(path), "is not a plain file"),
                new KeyValuePair<Action, string>(() => File.WriteAllText(path, new string('n', 257)), "is larger than 256 bytes"),
            };
            if (IsRoot)
                cases.Add(new KeyValuePair<Action, string>(() => { File.WriteAllText(path, "nonce"); Run("chown", "65534", path); }, "belongs to user 65534"));
            foreach (var c in cases)
            {
                Run("rm", "-rf", path);
                c.Key();
                string problem;
                Assert.IsNull(ProofFolder.ReadFile(m_Folder, k_Name, out problem), c.Value);
                Assert.AreEqual("the file " + k_Name + " " + c.Value, problem);
            }
            Run("rm", "-rf", path);
            File.WriteAllText(path, new string('n', 256));
            string none;
            Assert.AreEqual(256, ProofFolder.ReadFile(m_Folder, k_Name, out none).Length, "256 bytes are allowed");
        }

        // The two Linux calls (statx, and __lxstat of older glibc) read the same status.
        [Test]
        public void BothLinuxCallsReadTheSameStatus()
        {
            if (UserFolder.Current() != UserFolder.Os.Other) return;
            var link = Path.Combine(m_Root, "link");
            Run("ln", "-s", m_Folder, link);
            Run("mkfifo", Path.Combine(m_Folder, "fifo"));
            foreach (var path in new[] { m_Folder, link, Path.Combine(m_Folder, "fifo"), "/proc/self/cmdline", "/dev/null" })
            {
                var a = UnixFileStatus.Of(path, true).Value;
                var b = UnixFileStatus.Of(path, false).Value;
                Assert.AreEqual(a.Mode, b.Mode, path);
                Assert.AreEqual(a.Owner, b.Owner, path);
            }
            Assert.IsTrue(UnixFileStatus.Of(link, false).Value.IsSymbolicLink);
            Assert.AreEqual(0x1C0u, UnixFileStatus.Of(m_Folder, false).Value.Permissions);
            Assert.IsNull(UnixFileStatus.Of(Path.Combine(m_Root, "none"), false));
        }

        [Test]
        public void OnlyNamesOfThirtyTwoHexDigits()
        {
            foreach (var bad in new[] { null, "", "../x/0123456789abcdef0123456789ab", k_Name + "0", "0123456789abcdef0123456789abcdeg" })
            {
                string problem;
                Assert.IsNull(ProofFolder.ReadFile(m_Folder, bad, out problem));
                Assert.AreEqual("the file name is not 32 hexadecimal digits", problem);
                Assert.AreEqual(problem, ProofFolder.CreateFile(m_Folder, bad, new byte[1]));
            }
        }

        [Test]
        public void OnlyAnAbsoluteXdgStateHomeCounts()
        {
            var cases = new Dictionary<string, string>
            {
                { "", null }, { "state", null }, { "./state", null }, { "~/state", null },
                { "/home/ann/state", "/home/ann/state" }, { "/", "/" },
            };
            Assert.IsNull(ProofFolder.UsableXdgStateHome(null));
            foreach (var c in cases) Assert.AreEqual(c.Value, ProofFolder.UsableXdgStateHome(c.Key), c.Key);
        }

        private static KeyValuePair<Func<string>, string> Case(Func<string> prepare, string problem)
        {
            return new KeyValuePair<Func<string>, string>(prepare, problem);
        }

        private static void Run(string program, params string[] arguments)
        {
            var quoted = new StringBuilder();
            foreach (var a in arguments) quoted.Append(" \"").Append(a).Append('"');
            using (var p = Process.Start(new ProcessStartInfo(program, quoted.ToString()) { UseShellExecute = false }))
            {
                p.WaitForExit();
                Assert.AreEqual(0, p.ExitCode, program + quoted);
            }
        }
    }
}
