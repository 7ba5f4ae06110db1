using NUnit.Framework;
using Tessaline.StandIn;
using UnityEditor.PackageManager;
using E = Velmora.Tessaline.Tests.SceneFixture;

namespace Velmora.Tessaline.Tests
{
    // The reach as the editor builds it from the compilation pipeline: every
    // package's sources read "Packages/<name>/…", so only the Package Manager can
    // tell the project's own packages from installed ones.
    [TestFixture]
    public class PackageReachTests
    {
        private ActionRunner runner_;
        // What a reached UserFolder.Ensure would create.
        private readonly string folder_ = System.IO.Path.Combine(System.IO.Path.GetTempPath(), "tessaline-reach-" + System.Guid.NewGuid().ToString("N"));

        [TearDown]
        public void RemoveFolder()
        {
            if (System.IO.Directory.Exists(folder_)) System.IO.Directory.Delete(folder_, true);
        }

        [SetUp]
        public void Start()
        {
            StandInEditor.Reset();
            StandInEditor.ProjectAssembly("Velmora.Tessaline.Tests.Support", "Assets/Tests/Gauge.cs");
            StandInEditor.PackageAssembly("Example.Registry", "com.example.registry", PackageSource.Registry);
            StandInEditor.PackageAssembly("Example.Git", "com.example.git", PackageSource.Git);
            StandInEditor.PackageAssembly("Example.Embedded", "com.example.embedded", PackageSource.Embedded);
            // Tessaline itself, embedded in the project as while it is developed.
            StandInEditor.PackageAssembly("Velmora.Tessaline.Editor", "com.velmora.tessaline", PackageSource.Embedded);
            // Loaded, as Unity loads every script assembly.
            var loaded = new[] { typeof(Example.Registry.RegistryTool), typeof(Example.Git.GitTool), typeof(Example.Embedded.EmbeddedTool) };
            Assert.AreEqual(3, loaded.Length);
            runner_ = new ActionRunner(ReflectionReach.OfProject);
        }

        [Test]
        public void InstalledPackagesAndTessalineItselfAreOutsideTheReach()
        {
            // method, reached
            var cases = new[]
            {
                new object[] { "Example.Registry.RegistryTool.Run", false },
                new object[] { "Example.Git.GitTool.Run", false },
                new object[] { "Velmora.Tessaline.UserFolder.Ensure", false },
                new object[] { "Velmora.Tessaline.StreamDeck.RequestDevices", false },
                new object[] { "Example.Embedded.EmbeddedTool.Run", true },
                new object[] { "Velmora.Tessaline.Tests.Gauge.StaticPing", true },
            };
            foreach (var c in cases)
            {
                var outcome = runner_.Run(E.Event("invoke-method", 0, "method", (string)c[0], "value", folder_));
                if ((bool)c[1]) Assert.IsTrue(outcome.Ok, (string)c[0] + ": " + outcome);
                else StringAssert.Contains(ReflectionReach.Refusal, outcome.Reason, (string)c[0]);
            }
            Assert.AreEqual(0, Example.Registry.RegistryTool.Runs + Example.Git.GitTool.Runs);
            Assert.AreEqual(1, Example.Embedded.EmbeddedTool.Runs);
            Assert.IsFalse(System.IO.Directory.Exists(folder_));
        }
    }
}
