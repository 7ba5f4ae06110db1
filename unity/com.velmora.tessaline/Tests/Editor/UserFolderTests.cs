using System;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class UserFolderTests
    {
        // os, environment ("NAME=value" pairs), expected folder (null: none can be built)
        private static readonly object[][] Cases =
        {
            new object[] { UserFolder.Os.Other, new[] { "XDG_STATE_HOME=/s", "HOME=/h" }, "/s/tessaline" },
            new object[] { UserFolder.Os.Other, new[] { "XDG_STATE_HOME=", "HOME=/h" }, "/h/.local/state/tessaline" },  // empty counts as unset
            new object[] { UserFolder.Os.Other, new[] { "XDG_STATE_HOME=s", "HOME=/h" }, "/h/.local/state/tessaline" },  // relative counts as unset
            new object[] { UserFolder.Os.Other, new[] { "HOME=/h/" }, "/h/.local/state/tessaline" },
            new object[] { UserFolder.Os.Other, new string[0], null },
            new object[] { UserFolder.Os.MacOS, new[] { "XDG_STATE_HOME=/s", "HOME=/Users/a" }, "/Users/a/Library/Application Support/Tessaline" },
            new object[] { UserFolder.Os.Windows, new[] { "LOCALAPPDATA=C:\\Users\\a\\AppData\\Local", "HOME=/h" }, "C:\\Users\\a\\AppData\\Local\\Tessaline" },
            new object[] { UserFolder.Os.Windows, new[] { "HOME=/h" }, null },
        };

        [Test]
        public void TheFolderIsBuiltFromTheEnvironmentOnly()
        {
            foreach (var c in Cases)
            {
                var env = new Dictionary<string, string>();
                foreach (var pair in (string[])c[1])
                {
                    int eq = pair.IndexOf('=');
                    env[pair.Substring(0, eq)] = pair.Substring(eq + 1);
                }
                string got = UserFolder.For((UserFolder.Os)c[0], name => env.ContainsKey(name) ? env[name] : null);
                Assert.AreEqual(c[2], got, c[0] + " " + string.Join(" ", (string[])c[1]));
            }
        }

        // Two editors starting at once both create the folder; neither may ever see it
        // open to others (it would refuse the plugin), and both must end with it private.
        [Test]
        public void ACreatedFolderIsNeverSeenOpenToOthers()
        {
            if (UserFolder.Current() == UserFolder.Os.Windows) Assert.Ignore("POSIX modes only");
            var root = Path.Combine(Path.GetTempPath(), "tessaline-uf-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(root);
            try
            {
                for (int round = 0; round < 40; round++)
                {
                    var folder = Path.Combine(root, "r" + round, "tessaline");
                    var open = 0;
                    var done = false;
                    var watcher = new Thread(() =>
                    {
                        while (!Volatile.Read(ref done))
                        {
                            UnixFileStatus? status = null;
                            try { status = UnixFileStatus.Of(folder); }
                            catch (IOException) { }  // a parent being made or renamed under us
                            if (status.HasValue && (status.Value.Permissions & 0x3F) != 0) Interlocked.Increment(ref open);
                        }
                    });
                    watcher.Start();
                    var makers = new Thread[2];
                    Exception failure = null;
                    for (int m = 0; m < makers.Length; m++)
                    {
                        makers[m] = new Thread(() =>
                        {
                            try { UserFolder.Ensure(folder); }
                            catch (Exception e) { failure = e; }
                        });
                        makers[m].Start();
                    }
                    foreach (var t in makers) t.Join();
                    Volatile.Write(ref done, true);
                    watcher.Join();
                    Assert.IsNull(failure, "round " + round);
                    Assert.AreEqual(0, open, "round " + round + ": the folder was seen open to others");
                    var final = UnixFileStatus.Of(folder);
                    Assert.IsTrue(final.HasValue && final.Value.IsDirectory);
                    Assert.AreEqual(0x1C0, final.Value.Permissions & 0x1FF);
                }
            }
            finally { Directory.Delete(root, true); }
        }
    }
}
