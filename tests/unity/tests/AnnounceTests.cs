using System;
using System.Collections.Generic;
using NUnit.Framework;
using Tessaline.StandIn;

namespace Velmora.Tessaline.Tests
{
    // What the editor tells the plugin about itself once proved (hello, keys state,
    // focus), and which key messages it acts on once the plugin names the active editor.
    [TestFixture]
    public class AnnounceTests
    {
        private PluginPeer peer_;
        private const string Press = "{\"action\": \"scripted\", \"context\": \"k1\", \"settings\": {\"handler\": \"gauge-test\"PROJECT}, \"state\": 0}";

        [SetUp]
        public void Start()
        {
            PluginPeer.FreshEditor();
            peer_ = new PluginPeer("Game");
        }

        [TearDown]
        public void End() { peer_.Dispose(); }

        [Test]
        public void TheHelloSaysWhatTheEditorIsSpeaksAndDoesWithKeys()
        {
            StandInEditor.UnityVersion = "2021.3.45f1";
            peer_.Announce();
            var names = peer_.EventNames();
            var hello = peer_.Sent(Protocol.EditorHello);
            Assert.AreEqual(1, hello.Count);
            Assert.AreEqual(names.IndexOf(Protocol.EditorProof) + 1, names.IndexOf(Protocol.EditorHello), "right after the proof");
            Assert.AreEqual("Game", hello[0]["project"]);
            Assert.AreEqual("2021.3.45f1", hello[0]["unity"]);
            Assert.AreEqual(EditorIdentity.PackageVersion, hello[0]["package"]);
            CollectionAssert.AreEquivalent(new[] { "active-editor", "key-settings", "key-gone", "key-check", "pressOutcome",
                                                   "memberValue", "editorFocus", "editorStatus", "checkKey" }, (List<object>)hello[0]["speaks"]);
            Assert.AreEqual("answering", hello[0]["keys"]);
            Assert.AreEqual(Protocol.EditorFocus, names[names.Count - 1], "the editor is the active application: it says so at once");
        }

        [Test]
        public void TheKeysStateInTheHelloAndEachChangeOnce()
        {
            var cases = new[]
            {
                new { Refused = false, Answers = true, Keys = "answering" },
                new { Refused = false, Answers = false, Keys = "switched-off" },
                new { Refused = true, Answers = true, Keys = "refused" },
                new { Refused = true, Answers = false, Keys = "refused" },
            };
            foreach (var c in cases)
            {
                PluginPeer.FreshEditor();
                using (var peer = new PluginPeer())
                {
                    peer.Bridge.AnswersKeys = c.Answers;
                    if (c.Refused) peer.Refuse(); else peer.Verify();
                    peer.Challenge();
                    Assert.AreEqual(c.Keys, peer.Sent(Protocol.EditorHello)[0]["keys"], c.Keys);
                    peer.Bridge.Pump();
                    CollectionAssert.IsEmpty(peer.Sent(Protocol.EditorStatus), "nothing changed");
                }
            }

            peer_.Announce();
            peer_.Bridge.AnswersKeys = false;
            peer_.Bridge.Pump();
            peer_.Bridge.Pump();
            peer_.Bridge.AnswersKeys = true;
            peer_.Bridge.Pump();
            CollectionAssert.AreEqual(new[] { "switched-off", "answering" }, peer_.Sent(Protocol.EditorStatus).ConvertAll(p => p["keys"]));

            // The user trusts a refused server: from then on this editor answers keys.
            PluginPeer.FreshEditor();
            using (var refused = new PluginPeer())
            {
                refused.Refuse();
                refused.Challenge();
                refused.Bridge.Trust();
                refused.Bridge.Pump();
                CollectionAssert.AreEqual(new[] { "answering" }, refused.Sent(Protocol.EditorStatus).ConvertAll(p => p["keys"]));
            }
        }

        [Test]
        public void FocusIsToldWhenTheEditorBecomesTheActiveApplication()
        {
            StandInEditor.ApplicationActive = false;
            peer_.Verify();
            peer_.Bridge.Pump();
            StandInEditor.ApplicationActive = true;
            peer_.Bridge.Pump();
            CollectionAssert.IsEmpty(peer_.Sent(Protocol.EditorFocus), "nothing new before the editor announced itself");

            StandInEditor.ApplicationActive = false;
            peer_.Challenge();
            Assert.AreEqual(0, peer_.Sent(Protocol.EditorFocus).Count, "in the background at the hello");
            var steps = new[] { true, true, false, false, true };
            foreach (var active in steps)
            {
                StandInEditor.ApplicationActive = active;
                peer_.Bridge.Pump();
            }
            Assert.AreEqual(2, peer_.Sent(Protocol.EditorFocus).Count, "once each time it comes to the front");
        }

        // One editor acts on a key: the one the plugin names active, or the one whose
        // project a key names; an editor never told acts as before.
        [Test]
        public void WhichEditorActsOnAKey()
        {
            var cases = new[]
            {
                new { Told = (bool?)null, Project = "", Acts = true },
                new { Told = (bool?)true, Project = "", Acts = true },
                new { Told = (bool?)false, Project = "", Acts = false },
                new { Told = (bool?)false, Project = "Game", Acts = true },
                new { Told = (bool?)true, Project = "Other", Acts = false },
                new { Told = (bool?)null, Project = "Other", Acts = false },
                new { Told = (bool?)null, Project = "game", Acts = false },
            };
            foreach (var c in cases)
            {
                PluginPeer.FreshEditor();
                using (var peer = new PluginPeer("Game"))
                {
                    peer.Announce();
                    if (c.Told.HasValue)
                        peer.Deliver(Protocol.ActiveEditor, null, new Dictionary<string, object> { { "active", c.Told.Value }, { "project", c.Told.Value ? "Game" : "Other" } });
                    peer.Link.Deliver(Press.Replace("PROJECT", c.Project == "" ? "" : ", \"project\": \"" + c.Project + "\""));
                    peer.Bridge.Pump();
                    var what = "told " + c.Told + ", key for \"" + c.Project + "\"";
                    Assert.AreEqual(c.Acts, GaugeHandlers.Seen.Contains("second"), what);
                    if (c.Told.HasValue) Assert.AreEqual(c.Told.Value ? "Game" : "Other", peer.Bridge.ActiveProject, what);
                }
            }
        }

        [Test]
        public void TheActiveEditorMayChangeAndEndsWithTheConnection()
        {
            peer_.Announce();
            peer_.Deliver(Protocol.ActiveEditor, null, new Dictionary<string, object> { { "active", false }, { "project", "Other" } });
            peer_.Deliver(Protocol.ActiveEditor, null, new Dictionary<string, object> { { "active", "yes" }, { "project", "Game" } });
            peer_.Bridge.Pump();
            Assert.IsFalse(peer_.Bridge.IsActive, "a malformed one changes nothing");
            Assert.AreEqual(1, StandInEditor.LogsOf("warning").FindAll(l => l.Contains("active-editor")).Count);
            peer_.Deliver(Protocol.ActiveEditor, null, new Dictionary<string, object> { { "active", true }, { "project", "Game" } });
            peer_.Bridge.Pump();
            Assert.IsTrue(peer_.Bridge.IsActive);

            peer_.Deliver(Protocol.ActiveEditor, null, new Dictionary<string, object> { { "active", false }, { "project", "Other" } });
            peer_.Link.Lose();
            peer_.Verify();
            Assert.IsFalse(peer_.Bridge.ActiveKnown, "a new connection starts as an older plugin's would");
            peer_.Link.Deliver(Press.Replace("PROJECT", ""));
            peer_.Bridge.Pump();
            CollectionAssert.Contains(GaugeHandlers.Seen, "second");
        }
    }
}
