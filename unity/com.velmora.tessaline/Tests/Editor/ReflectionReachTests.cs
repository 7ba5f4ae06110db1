using NUnit.Framework;
using UnityEngine;
using E = Velmora.Tessaline.Tests.SceneFixture;

namespace Velmora.Tessaline.Tests
{
    // Any process on port 2245 can name a method: only the project's scripts and
    // Unity's component members may be reached.
    [TestFixture]
    public class ReflectionReachTests
    {
        private SceneFixture scene_;
        private ActionRunner runner_;

        [SetUp]
        public void MakeScene()
        {
            scene_ = new SceneFixture();
            scene_.Add<Gauge>("Rig");
            scene_.Add<Camera>("Main Camera");
            runner_ = E.Runner();
            Gauge.Calls.Clear();
        }

        [TearDown]
        public void DestroyScene() { scene_.Destroy(); }

        // kind, settings; every one is refused as outside the reach
        private static readonly object[][] Refused =
        {
            new object[] { "invoke-method", new object[] { "method", "System.Diagnostics.Process.Start", "value", "/bin/sh" } },
            new object[] { "invoke-method", new object[] { "method", "System.IO.File.Delete", "value", "/tmp/x" } },
            new object[] { "invoke-method", new object[] { "method", "System.Reflection.Assembly.Load", "value", "x" } },
            new object[] { "invoke-method", new object[] { "method", "System.Environment.Exit", "value", "1" } },
            new object[] { "invoke-method", new object[] { "method", "UnityEditor.EditorApplication.ExecuteMenuItem", "value", "File/Save" } },
            new object[] { "dial-invoke", new object[] { "method", "System.IO.Directory.Delete", "value", "1" } },
            new object[] { "invoke-method", new object[] { "target", "Rig", "component", "Gauge", "method", "SendMessage", "value", "Ping" } },
            new object[] { "invoke-method", new object[] { "target", "Rig", "component", "Gauge", "method", "BroadcastMessage", "value", "Ping" } },
            new object[] { "invoke-method", new object[] { "target", "Rig", "component", "Gauge", "method", "Invoke", "value", "Ping" } },
            new object[] { "invoke-method", new object[] { "target", "Rig", "component", "Gauge", "method", "StartCoroutine", "value", "Ping" } },
            new object[] { "invoke-method", new object[] { "target", "Rig", "component", "Gauge", "method", "Secret" } },
            new object[] { "invoke-method", new object[] { "target", "Rig", "component", "Gauge", "method", "GetType" } },
            new object[] { "invoke-method", new object[] { "target", "Rig", "component", "Gauge", "method", "set_Level", "value", "1" } },
            new object[] { "invoke-method", new object[] { "method", "Velmora.Tessaline.Tests.Gauge.StaticSecret" } },
            new object[] { "invoke-method", new object[] { "method", "Velmora.Tessaline.Tests.Gauge.DestroyImmediate" } },
            new object[] { "dial-invoke", new object[] { "target", "Main Camera", "component", "Camera", "method", "SendMessageUpwards", "value", "1" } },
            new object[] { "set-field-property", new object[] { "member", "System.Environment.CurrentDirectory", "value", "/" } },
            new object[] { "set-field-property", new object[] { "member", "UnityEditor.EditorApplication.isPlaying", "value", "true" } },
        };

        [Test]
        public void NamesOutsideTheReachAreRefused()
        {
            foreach (var c in Refused)
            {
                var settings = (object[])c[1];
                var label = c[0] + " " + string.Join(" ", settings);
                var outcome = runner_.Run(E.Event((string)c[0], 2, settings));
                Assert.IsFalse(outcome.Ok, label);
                StringAssert.Contains(ReflectionReach.Refusal, outcome.Reason, label);
            }
            CollectionAssert.IsEmpty(Gauge.Calls);
        }

        [Test]
        public void UnityComponentsOfferTheirPublicInstanceMembers()
        {
            Assert.IsTrue(runner_.Run(E.Event("set-field-property", 0, "target", "Main Camera", "component", "Camera", "member", "fieldOfView", "value", "35.5")).Ok);
            Assert.AreEqual(35.5f, scene_.Make("Main Camera").GetComponent<Camera>().fieldOfView);
            Assert.IsTrue(runner_.Run(E.Event("set-field-property", 0, "target", "Main Camera", "component", "Camera", "member", "enabled", "value", "false")).Ok);
            Assert.IsFalse(scene_.Make("Main Camera").GetComponent<Camera>().enabled);
        }

        internal class Closed { public class Door { public class Lock { } } }
        public class Open { public class Door { } protected internal class Back { public class Lock { } } }

        [Test]
        public void ATypeIsInReachOnlyWhenItAndEveryTypeAroundItArePublic()
        {
            // type, in reach
            var cases = new object[][]
            {
                new object[] { typeof(Gauge), true },
                new object[] { typeof(Open.Door), true },
                new object[] { typeof(Closed), false },
                new object[] { typeof(Closed.Door), false },
                new object[] { typeof(Closed.Door.Lock), false },
                new object[] { typeof(Open.Back.Lock), false },
            };
            foreach (var c in cases) Assert.AreEqual(c[1], ReflectionReach.IsPublicAllTheWay((System.Type)c[0]), c[0].ToString());
        }

        [Test]
        public void ScriptsOutsideTheProjectAreRefused()
        {
            var outside = new ActionRunner(() => new ReflectionReach(new[] { "Assembly-CSharp" }));
            StringAssert.Contains(ReflectionReach.Refusal, outside.Run(E.Event("invoke-method", 0, "method", "Velmora.Tessaline.Tests.Gauge.StaticPing")).Reason);
            StringAssert.Contains(ReflectionReach.Refusal, outside.Run(E.Event("invoke-method", 0, "target", "Rig", "component", "Gauge", "method", "Ping")).Reason);
            CollectionAssert.IsEmpty(Gauge.Calls);
        }
    }
}
