using NUnit.Framework;
using UnityEngine;
using E = Velmora.Tessaline.Tests.SceneFixture;

namespace Velmora.Tessaline.Tests
{
    // The reflection kinds against objects in the open scene.
    [TestFixture]
    public class ActionRunnerTests
    {
        private SceneFixture scene_;
        private Gauge gauge_;
        private ActionRunner runner_;

        [SetUp]
        public void MakeScene()
        {
            scene_ = new SceneFixture();
            gauge_ = scene_.Add<Gauge>("Rig/Arm");
            scene_.Add<Gauge>("Rig/Off/Deep");
            scene_.Make("Rig/Off").SetActive(false);
            runner_ = E.Runner();
            Gauge.Calls.Clear();
            GaugeHandlers.Seen.Clear();
            Gauge.StaticCount = 0;
        }

        [TearDown]
        public void DestroyScene() { scene_.Destroy(); }

        private static object[] On(string target, params object[] more)
        {
            var all = new object[more.Length + 4];
            all[0] = "target"; all[1] = target; all[2] = "component"; all[3] = "Gauge";
            more.CopyTo(all, 4);
            return all;
        }

        [Test]
        public void InvokeMethodPicksTheFormTheSettingsCallFor()
        {
            // settings beyond target and component, the call expected
            var cases = new[]
            {
                new object[] { new object[] { "method", "Ping" }, "Ping" },
                new object[] { new object[] { "method", "Ping", "value", "3" }, "Ping 3" },
                new object[] { new object[] { "method", "Ping", "value", "3", "type", "int" }, "Ping 3" },
                new object[] { new object[] { "method", "SetLevel", "value", "0.5" }, "SetLevel 0.5" },
                new object[] { new object[] { "method", "SetLevel", "value", "2", "type", "int" }, "SetLevel 2" },
                new object[] { new object[] { "method", "SetCount", "value", 4L }, "SetCount 4" },
                new object[] { new object[] { "method", "SetMode", "value", "Slow" }, "SetMode Slow" },
                new object[] { new object[] { "method", "Toggle", "value", "yes" }, "Toggle True" },
                new object[] { new object[] { "method", "Toggle", "value", "1", "type", "bool" }, "Toggle True" },
                new object[] { new object[] { "method", "Seen", "value", "9" }, "Seen invoke-method 1 9" },
            };
            foreach (var c in cases)
            {
                Gauge.Calls.Clear();
                var e = E.Event("invoke-method", 1, On("Rig/Arm", (object[])c[0]));
                Assert.IsTrue(runner_.Run(e).Ok, string.Join(" ", (object[])c[0]));
                CollectionAssert.AreEqual(new[] { c[1] }, Gauge.Calls, string.Join(" ", (object[])c[0]));
            }
        }

        [Test]
        public void StaticMethodsAndInactiveObjectsAreReached()
        {
            Assert.IsTrue(runner_.Run(E.Event("invoke-method", 0, "method", "Velmora.Tessaline.Tests.Gauge.StaticPing")).Ok);
            Assert.IsTrue(runner_.Run(E.Event("invoke-method", 0, On("Rig/Off/Deep", "method", "Ping"))).Ok);
            CollectionAssert.AreEqual(new[] { "StaticPing", "Ping" }, Gauge.Calls);
        }

        [Test]
        public void WhatCannotBeDoneIsOneWarningNamingIt()
        {
            // settings, a part of the warning
            var cases = new[]
            {
                new object[] { new object[] { "kind", "invoke-method" }, "no method is given" },
                new object[] { new object[] { "method", "Ping", "target", "Nowhere", "component", "Gauge" }, "no object \"Nowhere\"" },
                new object[] { new object[] { "method", "Ping", "target", "Rig/Arm" }, "no component is given" },
                new object[] { new object[] { "method", "Ping", "target", "Rig/Arm", "component", "Camera" }, "has no component \"Camera\"" },
                new object[] { On("Rig/Arm", "method", "Missing"), "no method \"Missing\"" },
                new object[] { On("Rig/Arm", "method", "TwoArgs"), "no form Tessaline can call" },
                new object[] { On("Rig/Arm", "method", "SetLevel", "value", "fast"), "\"fast\" does not convert to Single" },
                new object[] { On("Rig/Arm", "method", "SetLevel", "value", "1", "type", "text"), "none of int, float and bool" },
                new object[] { On("Rig/Arm", "method", "SetLevel", "value", "1.5", "type", "int"), "is not an int" },
                new object[] { On("Rig/Arm", "method", "Fail"), "threw InvalidOperationException: gauge broken" },
                new object[] { new object[] { "method", "NoDots" }, "names no static method" },
                new object[] { new object[] { "method", "Nope.Gauge.Ping" }, "no type Nope.Gauge" },
            };
            foreach (var c in cases)
            {
                var e = E.Event("invoke-method", 0, (object[])c[0]);
                var outcome = runner_.Run(e);
                Assert.IsFalse(outcome.Ok, string.Join(" ", (object[])c[0]));
                StringAssert.Contains((string)c[1], outcome.Reason);
            }
            CollectionAssert.IsEmpty(Gauge.Calls);
        }

        [Test]
        public void SetFieldPropertyConvertsToTheMembersType()
        {
            var cases = new[]
            {
                new object[] { "level", "0.75", 0.75f },
                new object[] { "Level", "1E+1", 10f },
                new object[] { "count", "12", 12 },
                new object[] { "precise", 0.125, 0.125 },
                new object[] { "on", "True", true },
                new object[] { "mode", "Fast", GaugeMode.Fast },
                new object[] { "label", "hi", "hi" },
            };
            foreach (var c in cases)
            {
                Assert.IsTrue(runner_.Run(E.Event("set-field-property", 0, On("Rig/Arm", "member", c[0], "value", c[1]))).Ok, (string)c[0]);
                var f = typeof(Gauge).GetField(((string)c[0]).ToLowerInvariant());
                Assert.AreEqual(c[2], f.GetValue(gauge_), (string)c[0]);
            }
        }

        [Test]
        public void APressOnABoolWithoutValueTogglesIt()
        {
            var press = E.Event("set-field-property", 0, On("Rig/Arm", "member", "on"));
            runner_.Run(press);
            Assert.IsTrue(gauge_.on);
            runner_.Run(press);
            Assert.IsFalse(gauge_.on);
        }

        [TestCase("count", null, "no value is given")]
        [TestCase("count", "2.5", "does not convert to Int32")]
        [TestCase("fixedValue", "1", "cannot be set")]
        [TestCase("ReadOnly", "1", "cannot be set")]
        [TestCase("notConvertible", "1", "cannot be given from a value")]
        [TestCase("missing", "1", "no field or property \"missing\"")]
        public void SetFieldPropertyRefusals(string member, string value, string problem)
        {
            var settings = value == null ? On("Rig/Arm", "member", member) : On("Rig/Arm", "member", member, "value", value);
            StringAssert.Contains(problem, runner_.Run(E.Event("set-field-property", 0, settings)).Reason);
            Assert.AreEqual(0, gauge_.count);
        }

        [Test]
        public void StaticMembersAreSetByTheirFullName()
        {
            Assert.IsTrue(runner_.Run(E.Event("set-field-property", 0, "member", "Velmora.Tessaline.Tests.Gauge.StaticCount", "value", "5")).Ok);
            Assert.AreEqual(5, Gauge.StaticCount);
        }

        [Test]
        public void DialInvokeTurnsAndPressesPassTheValueOrTheEvent()
        {
            // state, method, value, the calls expected
            var cases = new[]
            {
                new object[] { 2, "SetLevel", "10.50", "SetLevel 10.5" },
                new object[] { 3, "Take", "10.50", "Take 10.50" },
                new object[] { 2, "SetCount", "2.5", "SetCount 3" },
                new object[] { 2, "Seen", "4", "Seen dial-invoke 2 4" },
                new object[] { 1, "Seen", "4", "Seen dial-invoke 1 4" },
                new object[] { 0, "SetLevel", "4", "SetLevel 4" },  // a press passes the value the dial shows
                new object[] { 1, "SetCount", "2.5", "SetCount 3" },
                new object[] { 0, "Ping", "4", "Ping 4" },
            };
            foreach (var c in cases)
            {
                Gauge.Calls.Clear();
                Assert.IsTrue(runner_.Run(E.Event("dial-invoke", (int)c[0], On("Rig/Arm", "method", c[1], "value", c[2]))).Ok);
                CollectionAssert.AreEqual(c[3] == null ? new string[0] : new[] { (string)c[3] }, Gauge.Calls, c[1] + " state " + c[0]);
            }
        }

        [Test]
        public void ScriptedCallsEveryHandlerOfTheName()
        {
            Assert.IsTrue(runner_.Run(new TessalineEvent("k1", "scripted", new System.Collections.Generic.Dictionary<string, object> { { "handler", "gauge-test" }, { "n", "5" } }, 4)).Ok);
            GaugeHandlers.Seen.Sort();
            CollectionAssert.AreEqual(new[] { "first k1 4 5", "second" }, GaugeHandlers.Seen);
        }

        [Test]
        public void AFailingHandlerIsNamedAndTheOthersStillRun()
        {
            var outcome = runner_.Run(E.Event("scripted", 0, "handler", "gauge-broken"));
            StringAssert.Contains("GaugeHandlers.Broken threw InvalidOperationException: handler broken", outcome.Reason);
            CollectionAssert.AreEqual(new[] { "after broken" }, GaugeHandlers.Seen);
            StringAssert.Contains("no static method marked [TessalineAction(\"nobody\")]", runner_.Run(E.Event("scripted", 0, "handler", "nobody")).Reason);
        }
    }
}
