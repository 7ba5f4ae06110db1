using System.Collections.Generic;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    // What Preferences > Tessaline tells the user: the presses as they know them,
    // whether another editor answers keys, and whether a test title's key exists.
    [TestFixture]
    public class PreferencesTests
    {
        private PluginPeer peer_;

        private static Dictionary<string, object> S(params object[] kv)
        {
            var d = new Dictionary<string, object>();
            for (int i = 0; i < kv.Length; i += 2) d[(string)kv[i]] = kv[i + 1];
            return d;
        }

        [SetUp]
        public void Start()
        {
            PluginPeer.FreshEditor();
            peer_ = new PluginPeer("Game");
        }

        [TearDown]
        public void End() { peer_.Dispose(); }

        private void Press(string context, Dictionary<string, object> settings, string kind = "scripted")
        {
            peer_.Link.Deliver(Json.Write(S("action", kind, "context", context, "settings", settings, "state", 0L)));
        }

        [Test]
        public void ThePressesAsTheUserKnowsThemWithWhatBecameOfEach()
        {
            peer_.Announce();
            Press("a", S("handler", "gauge-test"));
            Press("b", S("target", "Lamp", "component", "Light", "member", "intensity", "value", "2"), "set-field-property");
            Press("c", S("handler", "gauge-test", "project", "Tools"));
            peer_.Bridge.Pump();
            peer_.Bridge.AnswersKeys = false;
            Press("d", S("menu", "Assets/Refresh"), "execute-menu");
            peer_.Bridge.Pump();
            var shown = new List<string>();
            foreach (var p in peer_.Bridge.Presses) shown.Add(p.Key + ": " + p.Result);
            CollectionAssert.AreEqual(new[]
            {
                "Execute Menu Item Assets/Refresh: this editor does not answer keys (Preferences > Tessaline)",
                "Scripted Action gauge-test: left to the editor of project Tools, which the key names",
                "Set Field or Property Light.intensity on Lamp: no object \"Lamp\" in the loaded scenes",
                "Scripted Action gauge-test: done",
            }, shown);
            foreach (var text in shown) StringAssert.DoesNotContain("{", text, "no raw JSON");
        }

        [Test]
        public void ItSaysWhenAnotherEditorAnswersKeys()
        {
            peer_.Announce();
            Assert.IsNull(TessalinePreferences.OtherEditorNote(peer_.Bridge), "the plugin named no active editor");
            int changes = peer_.Bridge.Changes;
            peer_.Deliver(Protocol.ActiveEditor, null, S("active", false, "project", "Tools"));
            peer_.Bridge.Pump();
            Assert.AreEqual("Another Unity Editor (Tools) answers keys: click into this editor to take over.",
                            TessalinePreferences.OtherEditorNote(peer_.Bridge));
            Assert.Greater(peer_.Bridge.Changes, changes, "the page repaints");
            peer_.Deliver(Protocol.ActiveEditor, null, S("active", true, "project", "Game"));
            peer_.Bridge.Pump();
            Assert.IsNull(TessalinePreferences.OtherEditorNote(peer_.Bridge));
        }

        [Test]
        public void ATestTitleSaysWhenNoKeyHasThatGroupAndId()
        {
            peer_.Verify();
            Assert.IsFalse(peer_.Bridge.CheckKey("g", "1"), "a plugin that never asked for the editor's proof is not asked");
            peer_.Challenge();
            Assert.IsTrue(peer_.Bridge.CheckKey("g", "1"));
            CollectionAssert.AreEqual(new[] { "{\"group-id\": \"g\", \"id\": \"1\"}" }, peer_.Sent(Protocol.CheckKey).ConvertAll(p => Json.Write(p)));
            Assert.IsNull(TessalinePreferences.KeyCheckNote(peer_.Bridge, "g", "1"), "not answered yet");

            peer_.Deliver(Protocol.KeyCheck, null, S("group-id", "g", "id", "2", "found", false));
            peer_.Deliver(Protocol.KeyCheck, null, S("group-id", "g", "id", "1", "found", "no"));
            peer_.Bridge.Pump();
            Assert.IsNull(TessalinePreferences.KeyCheckNote(peer_.Bridge, "g", "1"), "another key's answer, and a malformed one");
            peer_.Deliver(Protocol.KeyCheck, null, S("group-id", "g", "id", "1", "found", false));
            peer_.Bridge.Pump();
            Assert.AreEqual("No key has Group ID \"g\" and ID \"1\": set them in the key's settings in the Stream Deck application.",
                            TessalinePreferences.KeyCheckNote(peer_.Bridge, "g", "1"));
            Assert.IsNull(TessalinePreferences.KeyCheckNote(peer_.Bridge, "g", "10"), "the fields name another key now");

            peer_.Bridge.CheckKey("g", "1");
            peer_.Deliver(Protocol.KeyCheck, null, S("group-id", "g", "id", "1", "found", true));
            peer_.Bridge.Pump();
            Assert.IsNull(TessalinePreferences.KeyCheckNote(peer_.Bridge, "g", "1"));
        }
    }
}
