using System;
using System.Collections.Generic;
using NUnit.Framework;
using Tessaline.StandIn;

namespace Velmora.Tessaline.Tests
{
    // What the editor reports to the plugin after each key or dial message: done,
    // or why not, so that the key can show it; and when it stays silent.
    [TestFixture]
    public class OutcomeTests
    {
        private static Dictionary<string, object> S(params object[] kv)
        {
            var d = new Dictionary<string, object>();
            for (int i = 0; i < kv.Length; i += 2) d[(string)kv[i]] = kv[i + 1];
            return d;
        }

        [SetUp]
        public void Start() { PluginPeer.FreshEditor(); }

        [Test]
        public void EveryPressThisEditorActsOnOrRefusesIsAnswered()
        {
            var handler = S("handler", "gauge-test");
            var cases = new[]
            {
                new { What = "done", Setup = "", Kind = "scripted", Settings = handler, Ok = true, Reason = "" },
                new { What = "the handler is missing", Setup = "", Kind = "scripted", Settings = S("handler", "nobody"), Ok = false, Reason = "no static method marked" },
                new { What = "the object is missing", Setup = "", Kind = "set-field-property", Settings = S("target", "Nowhere", "component", "Gauge", "member", "level", "value", "1"), Ok = false, Reason = "no object \"Nowhere\"" },
                new { What = "switched off", Setup = "off", Kind = "scripted", Settings = handler, Ok = false, Reason = "does not answer keys" },
                new { What = "the plugin refused", Setup = "refused", Kind = "scripted", Settings = handler, Ok = false, Reason = "refused the plugin" },
                new { What = "too late", Setup = "stale", Kind = "scripted", Settings = handler, Ok = false, Reason = "waited more than 3 s" },
                new { What = "the active one", Setup = "active", Kind = "scripted", Settings = handler, Ok = true, Reason = "" },
            };
            foreach (var c in cases)
            {
                PluginPeer.FreshEditor();
                using (var peer = new PluginPeer())
                {
                    if (c.Setup == "refused") peer.Refuse(); else peer.Verify();
                    peer.Challenge();
                    if (c.Setup == "off") peer.Bridge.AnswersKeys = false;
                    if (c.Setup == "active") peer.Deliver(Protocol.ActiveEditor, null, S("active", true, "project", "Game"));
                    var text = Json.Write(S("action", c.Kind, "context", "key-1", "settings", c.Settings, "state", 0L));
                    if (c.Setup == "stale") peer.Link.Deliver(text, peer.Now - TimeSpan.FromSeconds(4));
                    else peer.Link.Deliver(text);
                    peer.Bridge.Pump();
                    var outcomes = peer.Sent(Protocol.PressOutcome, "key-1");
                    Assert.AreEqual(1, outcomes.Count, c.What);
                    Assert.AreEqual(c.Ok, outcomes[0]["ok"], c.What);
                    StringAssert.Contains(c.Reason, (string)outcomes[0]["reason"], c.What);
                    if (c.Ok) Assert.AreEqual("", outcomes[0]["reason"], c.What);
                    // A refused server may be anyone's: it does not hear the local reason (folders, timings).
                    if (c.Setup == "refused") StringAssert.DoesNotContain(peer.Bridge.RefusedReason, (string)outcomes[0]["reason"]);
                    Assert.IsTrue(outcomes[0]["field"] is string, c.What);
                    Assert.AreEqual(false, outcomes[0]["turn"], c.What);
                    Assert.AreEqual(c.Ok, GaugeHandlers.Seen.Contains("second"), c.What + ": the handler ran");
                }
            }
        }

        [Test]
        public void SilentWhenAnotherEditorAnswersOrThePluginNeverAskedForAProof()
        {
            var press = S("action", "scripted", "context", "key-1", "settings", S("handler", "gauge-test"), "state", 0L);
            var keyForOther = S("action", "scripted", "context", "key-2", "settings", S("handler", "gauge-test", "project", "Other"), "state", 0L);
            using (var peer = new PluginPeer())
            {
                peer.Announce();
                peer.Link.Deliver(Json.Write(keyForOther));
                peer.Deliver(Protocol.ActiveEditor, null, S("active", false, "project", "Other"));
                peer.Link.Deliver(Json.Write(press));
                peer.Bridge.Pump();
                CollectionAssert.IsEmpty(peer.Sent(Protocol.PressOutcome));
                CollectionAssert.IsEmpty(GaugeHandlers.Seen);
            }
            // A plugin of an older release: the press acts as before, and nothing new is sent.
            using (var peer = new PluginPeer())
            {
                peer.Verify();
                peer.Link.Deliver(Json.Write(press));
                peer.Bridge.Pump();
                CollectionAssert.Contains(GaugeHandlers.Seen, "second");
                CollectionAssert.AreEqual(new[] { "provePlugin", "proveEditor", "playModeStateChanged", "pauseModeStateChanged", "getDevices" }, peer.EventNames());
            }
        }

        [Test]
        public void ATurnIsToldWhereTheStateShowsIt()
        {
            var cases = new[]
            {
                new { Kind = "dial-invoke", State = 0, Turn = false }, new { Kind = "dial-invoke", State = 1, Turn = false },
                new { Kind = "dial-invoke", State = 2, Turn = true }, new { Kind = "dial-invoke", State = 3, Turn = true },
                new { Kind = "execute-menu", State = 0, Turn = false }, new { Kind = "execute-menu", State = -2, Turn = true },
                new { Kind = "scripted", State = 4, Turn = true }, new { Kind = "play-mode", State = 1, Turn = false },
                new { Kind = "pause-mode", State = 3, Turn = true }, new { Kind = "set-field-property", State = 1, Turn = false },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.Turn, TessalineBridge.IsTurn(new TessalineEvent("k", c.Kind, null, c.State)), c.Kind + " " + c.State);
        }
    }
}
