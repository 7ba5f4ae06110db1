using NUnit.Framework;
using Tessaline.StandIn;
using UnityEngine;
using E = Velmora.Tessaline.Tests.SceneFixture;

namespace Velmora.Tessaline.Tests
{
    // What a press that cannot be done reports: the setting to fix, the reason as the
    // user would put it, and one console warning naming the key as the user set it up.
    [TestFixture]
    public class PressOutcomeTests
    {
        private SceneFixture scene_;
        private ActionRunner runner_;

        [SetUp]
        public void MakeScene()
        {
            StandInEditor.Reset();
            scene_ = new SceneFixture();
            scene_.Add<Light>("Directional Light");
            scene_.Add<Gauge>("Rig/Arm");
            runner_ = E.Runner();
            Gauge.Calls.Clear();
        }

        [TearDown]
        public void DestroyScene() { scene_.Destroy(); }

        private const string Gauges = "Velmora.Tessaline.Tests.Gauge.";

        [Test]
        public void AFailedPressNamesTheFieldTheReasonAndTheKey()
        {
            // kind, state, settings, field, reason, the key as the warning names it
            var cases = new[]
            {
                new object[] { "set-field-property", 0, new object[] { "target", "Directional Lihgt", "component", "Light", "member", "intensity", "value", "2" },
                    "target", "no object \"Directional Lihgt\" in the loaded scenes", "Set Field or Property Light.intensity on Directional Lihgt" },
                new object[] { "set-field-property", 0, new object[] { "target", "Directional Light", "component", "Lihgt", "member", "intensity", "value", "2" },
                    "component", "\"Directional Light\" has no component \"Lihgt\"", "Set Field or Property Lihgt.intensity on Directional Light" },
                new object[] { "set-field-property", 0, new object[] { "target", "Directional Light", "member", "intensity", "value", "2" },
                    "component", "no component is given for \"Directional Light\"", "Set Field or Property intensity on Directional Light" },
                new object[] { "set-field-property", 0, new object[] { "target", "Directional Light", "component", "Light", "member", "intensty", "value", "2" },
                    "member", "Light has no field or property \"intensty\"", "Set Field or Property Light.intensty on Directional Light" },
                new object[] { "set-field-property", 0, new object[] { "target", "Directional Light", "component", "Light", "member", "intensity", "value", "bright" },
                    "value", "the value \"bright\" does not convert to Single", "Set Field or Property Light.intensity on Directional Light" },
                new object[] { "set-field-property", 0, new object[] { "target", "Directional Light", "component", "Light", "member", "intensity" },
                    "value", "no value is given", "Set Field or Property Light.intensity on Directional Light" },
                new object[] { "set-field-property", 0, new object[] { "target", "Directional Light", "component", "Transform", "member", "localPosition", "value", "1" },
                    "member", "a Vector3 cannot be given from a value; name one of its parts (localPosition.x)", "Set Field or Property Transform.localPosition on Directional Light" },
                new object[] { "set-field-property", 0, new object[] { "member", "UnityEditor.EditorApplication.isPlaying", "value", "true" },
                    "member", "the type UnityEditor.EditorApplication " + ReflectionReach.Refusal, "Set Field or Property EditorApplication.isPlaying" },
                new object[] { "set-field-property", 0, new object[] { "target", "Rig/Arm", "component", "Gauge", "member", "Broken", "value", "1" },
                    "member", "it threw InvalidOperationException: gauge broken", "Set Field or Property Gauge.Broken on Rig/Arm" },
                new object[] { "set-field-property", 0, new object[] { },
                    "member", "no field or property is given", "Set Field or Property" },
                new object[] { "invoke-method", 0, new object[] { "target", "Rig/Arm", "component", "Gauge", "method", "Missing" },
                    "method", "Gauge has no method \"Missing\"", "Invoke Method Gauge.Missing on Rig/Arm" },
                new object[] { "invoke-method", 0, new object[] { "method", Gauges + "Nope" },
                    "method", "Gauge has no method \"Nope\"", "Invoke Method Gauge.Nope" },
                new object[] { "invoke-method", 0, new object[] { "method", "NoDots" },
                    "method", "\"NoDots\" names no static method: write Namespace.Type.Method, or choose an object and a component", "Invoke Method NoDots" },
                new object[] { "invoke-method", 0, new object[] { "target", "Rig/Arm", "component", "Gauge", "method", "Fail" },
                    "method", "it threw InvalidOperationException: gauge broken", "Invoke Method Gauge.Fail on Rig/Arm" },
                new object[] { "invoke-method", 0, new object[] { "target", "Rig/Arm", "component", "Gauge", "method", "SetLevel", "value", "1", "type", "text" },
                    "value", "the value type \"text\" is none of int, float and bool", "Invoke Method Gauge.SetLevel on Rig/Arm" },
                new object[] { "dial-invoke", 0, new object[] { "target", "Rig/Arm", "component", "Gauge", "method", "SetLevel" },
                    "value", "no value is given", "Dial Invoke Gauge.SetLevel on Rig/Arm" },
                new object[] { "execute-menu", 0, new object[] { "menu", "Tools/Nothing" },
                    "menu", "no menu item \"Tools/Nothing\", or it is disabled now", "Execute Menu Item Tools/Nothing" },
                new object[] { "execute-menu", 0, new object[] { },
                    "menu", "no menu item is given", "Execute Menu Item" },
                new object[] { "scripted", 0, new object[] { "handler", "nobody" },
                    "handler", "no static method marked [TessalineAction(\"nobody\")]", "Scripted Action nobody" },
                new object[] { "scripted", 0, new object[] { "handler", "gauge-broken" },
                    "handler", "the handler Velmora.Tessaline.Tests.GaugeHandlers.Broken threw InvalidOperationException: handler broken", "Scripted Action gauge-broken" },
            };
            foreach (var c in cases)
            {
                StandInEditor.Logs.Clear();
                var label = c[0] + " " + string.Join(" ", (object[])c[2]);
                var outcome = runner_.Run(E.Event((string)c[0], (int)c[1], (object[])c[2]));
                Assert.IsFalse(outcome.Ok, label);
                Assert.AreEqual(c[3], outcome.Field, label);
                Assert.AreEqual(c[4], outcome.Reason, label);
                CollectionAssert.AreEqual(new[] { "Tessaline: " + c[5] + ": " + c[4] }, StandInEditor.LogsOf("warning"), label);
            }
            CollectionAssert.IsEmpty(Gauge.Calls);
        }

        [Test]
        public void ADonePressIsOkWithoutAWarning()
        {
            var cases = new[]
            {
                E.Event("set-field-property", 0, "target", "Directional Light", "component", "Light", "member", "intensity", "value", "2"),
                E.Event("invoke-method", 0, "target", "Rig/Arm", "component", "Gauge", "method", "Ping"),
                E.Event("play-mode", 0),
                E.Event("execute-menu", 3, "menu", "Tools/Nothing"),  // a turn without "dial" runs nothing, by design
            };
            foreach (var e in cases)
            {
                var outcome = runner_.Run(e);
                Assert.AreSame(PressOutcome.Done, outcome, e.ToString());
                Assert.AreEqual("", outcome.Reason + outcome.Field);
            }
            CollectionAssert.IsEmpty(StandInEditor.LogsOf("warning"));
            Assert.AreEqual(2f, scene_.Make("Directional Light").GetComponent<Light>().intensity);
        }

        [Test]
        public void KeysAreDescribedByKindAndWhatTheyName()
        {
            // kind, settings, description
            var cases = new[]
            {
                new object[] { "play-mode", new object[] { "value", "x" }, "Play Mode" },
                new object[] { "pause-mode", new object[] { }, "Pause Mode" },
                new object[] { "set-field-property", new object[] { "member", Gauges + "StaticOffset.y" }, "Set Field or Property Gauge.StaticOffset.y" },
                new object[] { "set-field-property", new object[] { "member", Gauges + "StaticCount" }, "Set Field or Property Gauge.StaticCount" },
                new object[] { "set-field-property", new object[] { "member", "Cfg.x" }, "Set Field or Property Cfg.x" },
                new object[] { "dial-invoke", new object[] { "target", "Rig/Arm", "component", "Gauge" }, "Dial Invoke Gauge on Rig/Arm" },
                new object[] { "invoke-method", new object[] { "target", "Rig/Arm" }, "Invoke Method on Rig/Arm" },
                new object[] { "invoke-method", new object[] { "method", "Game.Tools.Cleaner.Run" }, "Invoke Method Cleaner.Run" },
                new object[] { "future-kind", new object[] { "method", "A.B" }, "future-kind" },
            };
            foreach (var c in cases)
                Assert.AreEqual(c[2], ActionRunner.Describe(E.Event((string)c[0], 0, (object[])c[1])), string.Join(" ", (object[])c[1]));
        }
    }
}
