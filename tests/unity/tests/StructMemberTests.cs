using System.Collections.Generic;
using System.Globalization;
using System.Threading;
using NUnit.Framework;
using Tessaline.StandIn;
using UnityEngine;
using E = Velmora.Tessaline.Tests.SceneFixture;

namespace Velmora.Tessaline.Tests
{
    // A key on one part of a struct member ("localPosition.y") and the live value a
    // dial starts from: read, stepped as the plugin steps the text, written back whole.
    [TestFixture]
    public class StructMemberTests
    {
        private SceneFixture scene_;
        private ActionRunner runner_;
        private Gauge gauge_;
        private Transform arm_;
        private Light light_;

        [SetUp]
        public void MakeScene()
        {
            StandInEditor.Reset();
            scene_ = new SceneFixture();
            gauge_ = scene_.Add<Gauge>("Rig/Arm");
            arm_ = gauge_.transform;
            light_ = scene_.Add<Light>("Directional Light");
            runner_ = E.Runner();
            arm_.localPosition = new Vector3(1f, 2f, 3f);
            arm_.localEulerAngles = new Vector3(10f, 20f, 30f);
            light_.color = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            gauge_.size = new Vector2(5f, 6f);
            gauge_.weights = new Vector4(1f, 2f, 3f, 4f);
            gauge_.area = new Rect(1f, 2f, 3f, 4f);
            gauge_.level = 0.75f;
            Gauge.StaticOffset = new Vector3(7f, 8f, 9f);
        }

        [TearDown]
        public void DestroyScene() { scene_.Destroy(); }

        private static Dictionary<string, object> On(string target, string component, string member, string value = null)
        {
            var s = new Dictionary<string, object> { { "target", target }, { "component", component }, { "member", member } };
            if (value != null) s["value"] = value;
            return s;
        }

        private string Read(Dictionary<string, object> settings)
        {
            string value, type, reason;
            Assert.IsTrue(MemberValues.TryRead(runner_, "set-field-property", settings, out value, out type, out reason), reason);
            Assert.AreEqual("float", type);
            return value;
        }

        [Test]
        public void APartIsReadSteppedAndWrittenBackWhole()
        {
            // target, component, path, the value read, the struct after a step of +0.5
            var cases = new[]
            {
                new object[] { "Rig/Arm", "Transform", "localPosition.y", "2", (System.Func<object>)(() => arm_.localPosition), new Vector3(1f, 2.5f, 3f) },
                new object[] { "Rig/Arm", "Transform", "localEulerAngles.z", "30", (System.Func<object>)(() => arm_.localEulerAngles), new Vector3(10f, 20f, 30.5f) },
                new object[] { "Rig/Arm", "Transform", "localScale.x", "1", (System.Func<object>)(() => arm_.localScale), new Vector3(1.5f, 1f, 1f) },
                new object[] { "Directional Light", "Light", "color.r", "0.1", (System.Func<object>)(() => light_.color), new Color(0.6f, 0.2f, 0.3f, 0.4f) },
                new object[] { "Rig/Arm", "Gauge", "size.x", "5", (System.Func<object>)(() => gauge_.size), new Vector2(5.5f, 6f) },
                new object[] { "Rig/Arm", "Gauge", "weights.w", "4", (System.Func<object>)(() => gauge_.weights), new Vector4(1f, 2f, 3f, 4.5f) },
                new object[] { "Rig/Arm", "Gauge", "area.width", "3", (System.Func<object>)(() => gauge_.area), new Rect(1f, 2f, 3.5f, 4f) },
                new object[] { "", "", "Velmora.Tessaline.Tests.Gauge.StaticOffset.z", "9", (System.Func<object>)(() => Gauge.StaticOffset), new Vector3(7f, 8f, 9.5f) },
            };
            foreach (var c in cases)
            {
                var path = (string)c[2];
                var settings = On((string)c[0], (string)c[1], path);
                var read = Read(settings);
                Assert.AreEqual(c[3], read, path);
                // The plugin's step: decimal text in, decimal text out.
                settings["value"] = (decimal.Parse(read, CultureInfo.InvariantCulture) + 0.5m).ToString(CultureInfo.InvariantCulture);
                StandInEditor.UndoSteps.Clear();
                StandInEditor.Dirty.Clear();
                var outcome = runner_.Run(new TessalineEvent("k", "set-field-property", settings, 2));
                Assert.IsTrue(outcome.Ok, path + ": " + outcome);
                Assert.AreEqual(c[5], ((System.Func<object>)c[4])(), path);
                Assert.AreEqual(settings["value"], Read(settings), path);
                if ((string)c[0] == "") { CollectionAssert.IsEmpty(StandInEditor.UndoSteps, path); continue; }
                var owner = ActionRunner.FindComponent(SceneObjects.Find((string)c[0]), (string)c[1]);
                CollectionAssert.AreEqual(new[] { owner.name + ": Tessaline: set " + (string)c[1] + "." + path }, StandInEditor.UndoSteps, path);
                CollectionAssert.AreEqual(new Object[] { owner }, StandInEditor.Dirty, path);
            }
        }

        [Test]
        public void PathsThatNameNoSettablePartAreRefused()
        {
            // component, path, reason
            var cases = new[]
            {
                new[] { "Gauge", "turn.x", "the parts of a Quaternion are no angles; a transform's angles are localEulerAngles.x, .y, .z and eulerAngles.x, .y, .z" },
                new[] { "Transform", "localPosition.q", "a Vector3 has no part \"q\" (it has x, y, z)" },
                new[] { "Transform", "localPosition.", "a Vector3 has no part \"\" (it has x, y, z)" },
                new[] { "Gauge", "notConvertible.x", "\"notConvertible\" is a Vector3Like, which has no parts a key can set (a Vector2, Vector3, Vector4, Color or Rect has)" },
                new[] { "Gauge", "level.x", "\"level\" is a Single, which has no parts a key can set (a Vector2, Vector3, Vector4, Color or Rect has)" },
                new[] { "Gauge", "Centre.x", "\"Centre.x\" cannot be set" },
                new[] { "Transform", "lossyScale.x", "\"lossyScale.x\" cannot be set" },
                new[] { "Transform", "localPosition.y.z", "a Vector3 has no part \"y.z\" (it has x, y, z)" },
            };
            foreach (var c in cases)
            {
                var outcome = runner_.Run(new TessalineEvent("k", "set-field-property", On("Rig/Arm", c[0], c[1], "1"), 0));
                Assert.AreEqual("member: " + c[2], outcome.ToString(), c[1]);
            }
            Assert.AreEqual(new Vector3(1f, 2f, 3f), arm_.localPosition);
            CollectionAssert.IsEmpty(StandInEditor.UndoSteps);
        }

        [Test]
        public void TheNameListOffersThePartsAsFloats()
        {
            var names = new NameLists(runner_, "Game");
            List<object> details;
            var transform = names.List("members", "Rig/Arm", "Transform", "set-field-property", out details);
            foreach (var path in new[] { "localPosition.x", "localPosition.y", "localPosition.z", "localEulerAngles.z", "localScale.x" })
            {
                int i = transform.IndexOf(path);
                Assert.GreaterOrEqual(i, 0, path);
                Assert.AreEqual("float", ((Dictionary<string, object>)details[i])["type"], path);
            }
            CollectionAssert.DoesNotContain(transform, "lossyScale.x");
            CollectionAssert.DoesNotContain(transform, "localPosition");
            var gauge = names.List("members", "Rig/Arm", "Gauge");
            CollectionAssert.IsSubsetOf(new[] { "size.y", "weights.w", "area.x", "area.height" }, gauge);
            foreach (var name in gauge)
                StringAssert.DoesNotMatch("^(turn|Centre|notConvertible)", name);
            CollectionAssert.Contains(names.List("members", null, null), "Velmora.Tessaline.Tests.Gauge.StaticOffset.y");
        }

        [Test]
        public void MemberValuesReadWhatTheKeyNamesAsTheSettingsWriteIt()
        {
            gauge_.count = 3;
            gauge_.on = true;
            gauge_.mode = GaugeMode.Fast;
            gauge_.label = "hi";
            gauge_.precise = 0.125;
            Gauge.StaticCount = 5;
            var gauges = "Velmora.Tessaline.Tests.Gauge.";
            // kind, settings, value and type, or the reason nothing is read
            var cases = new[]
            {
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "level"), "0.75 float" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "Level"), "0.75 float" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "count"), "3 int" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "precise"), "0.125 float" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "on"), "True bool" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "mode"), "Fast text" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "label"), "hi text" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "ReadOnly"), "3 int" },  // a dial can show what it cannot set
                new object[] { "set-field-property", new Dictionary<string, object> { { "member", gauges + "StaticCount" } }, "5 int" },
                new object[] { "dial-invoke", Also(On("Rig/Arm", "Gauge", "level"), "method", "SetLevel"), "0.75 float" },
                new object[] { "dial-invoke", new Dictionary<string, object> { { "target", "Rig/Arm" }, { "component", "Gauge" }, { "method", "SetLevel" } },
                    "the dial names no member to read" },
                new object[] { "invoke-method", On("Rig/Arm", "Gauge", "level"), "a key of kind \"invoke-method\" names no member" },
                new object[] { "set-field-property", On("Nowhere", "Gauge", "level"), "no object \"Nowhere\" in the loaded scenes" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "Broken"), "reading \"Broken\" threw InvalidOperationException: gauge broken" },
                new object[] { "set-field-property", On("Rig/Arm", "Gauge", "notConvertible"), "a Vector3Like is no value a key shows" },
                new object[] { "set-field-property", new Dictionary<string, object> { { "member", "UnityEditor.EditorApplication.isPlaying" } },
                    "the type UnityEditor.EditorApplication " + ReflectionReach.Refusal },
            };
            var culture = Thread.CurrentThread.CurrentCulture;
            Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");  // writes "0,75" unless told otherwise
            try
            {
                foreach (var c in cases)
                {
                    string value, type, reason;
                    bool read = MemberValues.TryRead(runner_, (string)c[0], (Dictionary<string, object>)c[1], out value, out type, out reason);
                    Assert.AreEqual(c[2], read ? value + " " + type : reason, c[0] + " " + string.Join(",", ((Dictionary<string, object>)c[1]).Values));
                }
            }
            finally { Thread.CurrentThread.CurrentCulture = culture; }
            // Polled a few times a second: never a console line, never a change.
            CollectionAssert.IsEmpty(StandInEditor.LogsOf("warning"));
            CollectionAssert.IsEmpty(StandInEditor.UndoSteps);
        }

        private static Dictionary<string, object> Also(Dictionary<string, object> settings, string name, object value)
        {
            settings[name] = value;
            return settings;
        }
    }
}
