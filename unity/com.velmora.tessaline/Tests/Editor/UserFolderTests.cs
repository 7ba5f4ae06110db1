using System.Collections.Generic;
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
    }
}
