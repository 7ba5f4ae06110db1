using System;
using System.Collections.Generic;
using NUnit.Framework;
using Tessaline.StandIn;

namespace Velmora.Tessaline.Tests
{
    // Live values for dials: the members keys name, read at most four times a
    // second, reported only on change and only by the editor that acts on the key.
    [TestFixture]
    public class MemberWatchTests
    {
        private PluginPeer peer_;
        private Gauge gauge_;

        private static Dictionary<string, object> S(params object[] kv)
        {
            var d = new Dictionary<string, object>();
            for (int i = 0; i < kv.Length; i += 2) d[(string)kv[i]] = kv[i + 1];
            return d;
        }

        private static Dictionary<string, object> Level(params object[] more)
        {
            var s = S("target", "Rig/Arm", "component", "Gauge", "member", "level");
            for (int i = 0; i < more.Length; i += 2) s[(string)more[i]] = more[i + 1];
            return s;
        }

        [SetUp]
        public void Start()
        {
            PluginPeer.FreshEditor();
            gauge_ = (Gauge)StandInEditor.Make("Rig/Arm", typeof(Gauge)).GetComponent(typeof(Gauge));
            peer_ = new PluginPeer("Game");
            peer_.Announce();
        }

        [TearDown]
        public void End()
        {
            peer_.Dispose();
            // The next fixture builds its own scene.
            StandInEditor.Reset();
        }

        private void Appear(string context, Dictionary<string, object> settings, string kind = "set-field-property")
        {
            peer_.Deliver(Protocol.KeySettings, context, S("kind", kind, "settings", settings));
        }

        private List<string> Values(string context)
        {
            return peer_.Sent(Protocol.MemberValue, context).ConvertAll(p => (string)p["value"] + " " + p["type"]);
        }

        private void PumpAfter(int ms)
        {
            peer_.Now += TimeSpan.FromMilliseconds(ms);
            peer_.Bridge.Pump();
        }

        [Test]
        public void AtMostFourLooksASecondAndOnlyChangesReported()
        {
            gauge_.level = 0.75f;
            Appear("dial", Level());
            peer_.Bridge.Pump();
            CollectionAssert.AreEqual(new[] { "0.75 float" }, Values("dial"), "the scene's value as soon as the key appears");

            // The member changes every 10 ms for a second: four looks see it.
            for (int i = 1; i <= 100; ++i)
            {
                gauge_.level = i;
                PumpAfter(10);
            }
            Assert.AreEqual(5, Values("dial").Count, string.Join(", ", Values("dial")));

            // Unchanged: nothing more, however long.
            for (int i = 0; i < 8; ++i) PumpAfter(250);
            Assert.AreEqual(5, Values("dial").Count);

            // New settings report the value again; a key that is gone is no longer read.
            Appear("dial", Level("value", "3"));
            PumpAfter(250);
            Assert.AreEqual(6, Values("dial").Count);
            peer_.Deliver(Protocol.KeyGone, "dial", null);
            gauge_.level = -1;
            PumpAfter(250);
            Assert.AreEqual(6, Values("dial").Count);
        }

        [Test]
        public void OnlyTheEditorThatActsOnTheKeyReportsIt()
        {
            gauge_.level = 2;
            peer_.Deliver(Protocol.ActiveEditor, null, S("active", false, "project", "Other"));
            Appear("mine", Level("project", "Game"));
            Appear("any", Level());
            Appear("theirs", Level("project", "Other"));
            Appear("method", S("target", "Rig/Arm", "component", "Gauge", "method", "SetLevel"), "dial-invoke");
            peer_.Bridge.Pump();
            CollectionAssert.AreEqual(new[] { "2 float" }, Values("mine"));
            CollectionAssert.IsEmpty(Values("any"));
            CollectionAssert.IsEmpty(Values("theirs"));
            CollectionAssert.IsEmpty(Values("method"), "a dial naming no member has no value to read");

            // Taking over: the values are reported afresh, then switched off, none.
            peer_.Deliver(Protocol.ActiveEditor, null, S("active", true, "project", "Game"));
            PumpAfter(250);
            CollectionAssert.AreEqual(new[] { "2 float" }, Values("any"));
            peer_.Bridge.AnswersKeys = false;
            gauge_.level = 5;
            PumpAfter(250);
            CollectionAssert.AreEqual(new[] { "2 float" }, Values("any"));
            CollectionAssert.AreEqual(new[] { "2 float" }, Values("mine"));
        }

        [Test]
        public void MalformedKeySettingsAreOneWarningAndANewConnectionForgetsTheKeys()
        {
            var bad = new object[] { null, S("kind", "set-field-property"), S("kind", "explode", "settings", Level()), S("settings", Level()), "text" };
            foreach (var b in bad) peer_.Deliver(Protocol.KeySettings, "k", b);
            peer_.Link.Deliver("{\"action\": \"key-settings\", \"context\": 7, \"settings\": {\"kind\": \"set-field-property\", \"settings\": {}}, \"state\": 0}");
            Assert.DoesNotThrow(() => peer_.Bridge.Pump());
            Assert.AreEqual(bad.Length + 1, StandInEditor.LogsOf("warning").FindAll(l => l.Contains("key-settings")).Count);

            Appear("dial", Level());
            peer_.Bridge.Pump();
            peer_.Link.Lose();
            peer_.Verify();
            peer_.Challenge();
            PumpAfter(250);
            CollectionAssert.AreEqual(new[] { "0 float" }, Values("dial"), "only the first connection's report");
        }
    }
}
