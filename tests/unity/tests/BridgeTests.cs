using System;
using System.Collections.Generic;
using System.IO;
using System.Numerics;
using System.Text;
using NUnit.Framework;
using Tessaline.StandIn;

namespace Velmora.Tessaline.Tests
{
    // The bridge on the stand-in's editor loop, with the test as the plugin.
    [TestFixture]
    public class BridgeTests
    {
        private FakeLink link_;
        private TessalineBridge bridge_;
        private DateTime now_;
        private string folder_;
        private const string PressRecord = "{\"action\": \"scripted\", \"context\": \"k1\", \"settings\": {\"handler\": \"gauge-test\"}, \"state\": 0}";

        [SetUp]
        public void Start()
        {
            StandInEditor.Reset();
            GaugeHandlers.Seen.Clear();
            link_ = new FakeLink();
            now_ = new DateTime(2026, 1, 1, 0, 0, 0, DateTimeKind.Utc);
            folder_ = Path.Combine(Path.GetTempPath(), "tessaline-bridge-" + Guid.NewGuid().ToString("N"));
            bridge_ = new TessalineBridge(link_, () => now_, () => folder_, () => new ReflectionReach(new[] { typeof(Gauge).Assembly.GetName().Name }));
        }

        [TearDown]
        public void RemoveFolder()
        {
            if (Directory.Exists(folder_)) Directory.Delete(folder_, true);
        }

        private Dictionary<string, object> VerifyRequest()
        {
            var sent = (Dictionary<string, object>)Json.Parse(link_.Sent[link_.Sent.Count - 1]);
            Assert.AreEqual("provePlugin", sent["event"]);
            return (Dictionary<string, object>)sent["payload"];
        }

        // The plugin's answer over `nonce` for the link's current connection.
        private string Answer(string file, string nonce)
        {
            var answer = ConnectionProof.Answer(ConnectionProver.Plugin, Encoding.UTF8.GetBytes(nonce), file, link_.Local, link_.Remote);
            return Json.Write(new Dictionary<string, object>
            {
                { "action", "plugin-proof" }, { "context", null },
                { "settings", new Dictionary<string, object> { { "file", file }, { "answer", answer } } }, { "state", 0L },
            });
        }

        private void Verify()
        {
            link_.Connect();
            bridge_.Pump();
            AnswerTheProof();
        }

        // The real plugin's answer to the request just sent.
        private void AnswerTheProof()
        {
            var file = (string)VerifyRequest()["file"];
            link_.Deliver(Answer(file, File.ReadAllText(Path.Combine(folder_, file))));
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Verified, bridge_.Status);
        }

        [Test]
        public void KeyMessagesThatWaitedTooLongAreDroppedWithOneLine()
        {
            Verify();
            var stale = now_ - TessalineBridge.StaleAfter - TimeSpan.FromSeconds(1);
            for (int i = 0; i < 5; ++i) link_.Deliver(PressRecord, stale);
            link_.Deliver(PressRecord.Replace("k1", "k2"), now_ - TimeSpan.FromSeconds(1));
            link_.Deliver("{\"action\": \"list-names\", \"context\": \"pi\", \"settings\": {\"request\": \"names\", \"list\": \"menus\", \"serial\": 1}, \"state\": 0}", stale);
            int sent = link_.Sent.Count;
            bridge_.Pump();
            CollectionAssert.AreEqual(new[] { "first k2 0 -1", "second" }, GaugeHandlers.Seen, "only the fresh press runs");
            var dropped = StandInEditor.LogsOf("warning").FindAll(l => l.Contains("waited more than"));
            Assert.AreEqual(1, dropped.Count, string.Join("\n", dropped));
            StringAssert.Contains("dropped 5 ", dropped[0]);
            Assert.AreEqual(sent + 1, link_.Sent.Count, "a property inspector's question is answered however late");
        }

        [Test]
        public void NothingIsObeyedUntilThePluginReadsTheNonce()
        {
            link_.Connect();
            link_.Deliver(PressRecord);
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Verifying, bridge_.Status);
            CollectionAssert.IsEmpty(GaugeHandlers.Seen);

            var file = (string)VerifyRequest()["file"];
            var path = Path.Combine(folder_, file);
            link_.Deliver(Answer(file, "00000000000000000000000000000000"));
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Verifying, bridge_.Status);

            link_.Deliver(Answer(file, File.ReadAllText(path)));
            link_.Deliver(PressRecord);
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Verified, bridge_.Status);
            Assert.IsFalse(File.Exists(path));
            CollectionAssert.AreEqual(new[] { "second" }, GaugeHandlers.Seen.FindAll(s => s == "second"));
            // The keys learn the editor's state right away.
            CollectionAssert.IsSubsetOf(new[]
            {
                "{\"event\": \"playModeStateChanged\", \"context\": null, \"payload\": {\"state\": 0}}",
                "{\"event\": \"pauseModeStateChanged\", \"context\": null, \"payload\": {\"state\": 0}}",
            }, link_.Sent);
        }

        [Test]
        public void ASilentServerIsRefusedAfterTwoSecondsWithOneWarning()
        {
            link_.Connect();
            bridge_.Pump();
            var path = Path.Combine(folder_, (string)VerifyRequest()["file"]);
            now_ = now_.AddSeconds(1.5);
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Verifying, bridge_.Status);
            now_ = now_.AddSeconds(1);
            bridge_.Pump();
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Refused, bridge_.Status);
            Assert.IsFalse(File.Exists(path));
            var warnings = StandInEditor.LogsOf("warning");
            Assert.AreEqual(1, warnings.Count);
            StringAssert.Contains("the process on port 2245 is not Tessaline run by you", warnings[0]);

            link_.Deliver(PressRecord);
            bridge_.Pump();
            CollectionAssert.IsEmpty(GaugeHandlers.Seen);
            Assert.IsFalse(bridge_.Send("setTitle", null, new Dictionary<string, object>()));

            // Trusted by the user, it is obeyed for the rest of this connection.
            bridge_.Trust();
            link_.Deliver(PressRecord);
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Trusted, bridge_.Status);
            CollectionAssert.Contains(GaugeHandlers.Seen, "second");

            // Whoever listens next is asked for the proof first and obeyed only once it
            // gives it: the trust ended with the connection, and the real plugin shows
            // as verified.
            GaugeHandlers.Seen.Clear();
            link_.Lose();
            link_.Connect();
            link_.Deliver(PressRecord);
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Verifying, bridge_.Status);
            CollectionAssert.IsEmpty(GaugeHandlers.Seen);
            AnswerTheProof();
        }

        [Test]
        public void AFolderThatCannotBeWrittenRefusesAtOnce()
        {
            File.WriteAllText(folder_, "a file where the folder should be");
            try
            {
                link_.Connect();
                bridge_.Pump();
                Assert.AreEqual(ConnectionStatus.Refused, bridge_.Status);
                StringAssert.Contains("could not be written", bridge_.RefusedReason);
            }
            finally { File.Delete(folder_); }
        }

        [Test]
        public void GarbageIsWarnedAboutAndTheConnectionGoesOn()
        {
            Verify();
            var garbage = new[]
            {
                "not json", "[1, 2]", "\"text\"", "{\"action\": \"explode\"}", "{\"action\": 5}", "{}",
                "{\"action\": \"scripted\", \"context\": 5, \"settings\": {}, \"state\": 0}",
                "{\"action\": \"scripted\", \"context\": \"k\", \"settings\": [], \"state\": 0}",
                "{\"action\": \"scripted\", \"context\": \"k\", \"settings\": {}, \"state\": \"0\"}",
                "{\"action\": \"invoke-method\", \"context\": \"k\", \"settings\": {\"method\": \"Velmora.Tessaline.Tests.Gauge.Fail\"}, \"state\": 0}",
                null,
            };
            int before = StandInEditor.LogsOf("warning").Count;
            foreach (var g in garbage) link_.Deliver(g);
            link_.Deliver(PressRecord);
            Assert.DoesNotThrow(() => bridge_.Pump());
            Assert.AreEqual(before + garbage.Length, StandInEditor.LogsOf("warning").Count, string.Join("\n", StandInEditor.LogsOf("warning").ToArray()));
            CollectionAssert.Contains(GaugeHandlers.Seen, "second");
        }

        [Test]
        public void NumbersBeyondLongAndDoubleReachTheKeysAndAreWrittenBackWhole()
        {
            Verify();
            var seen = new List<TessalineEvent>();
            bridge_.KeyMessage += seen.Add;
            var big = "1" + new string('0', 308);
            // the settings member "n" as the plugin passes it on, what a script sees
            var cases = new[]
            {
                new object[] { "1e400", double.PositiveInfinity },
                new object[] { "-1e400", double.NegativeInfinity },
                new object[] { big, BigInteger.Pow(10, 308) },
                new object[] { "-" + new string('9', 309), 1 - BigInteger.Pow(10, 309) },
                new object[] { "[1e400, " + big + "]", new List<object> { double.PositiveInfinity, BigInteger.Pow(10, 308) } },
            };
            int before = StandInEditor.LogsOf("warning").Count;
            foreach (var c in cases)
                link_.Deliver("{\"action\": \"scripted\", \"context\": \"k\", \"settings\": {\"handler\": \"gauge-test\", \"n\": " + c[0] + "}, \"state\": 0}");
            // A state out of range is the usual warning for a state that is no whole number.
            link_.Deliver("{\"action\": \"scripted\", \"context\": \"k\", \"settings\": {}, \"state\": " + big + "}");
            link_.Deliver("{\"action\": \"list-names\", \"context\": \"pi\", \"settings\": {\"request\": \"names\", \"list\": \"handlers\", \"serial\": " + big + "}, \"state\": 0}");
            link_.Sent.Clear();
            bridge_.Pump();

            var warnings = StandInEditor.LogsOf("warning").GetRange(before, StandInEditor.LogsOf("warning").Count - before);
            Assert.AreEqual(1, warnings.Count, string.Join("\n", warnings));
            StringAssert.Contains("whole-number state", warnings[0]);
            Assert.AreEqual(cases.Length, seen.Count);
            for (int i = 0; i < cases.Length; ++i) Assert.AreEqual(cases[i][1], seen[i].Settings["n"], (string)cases[i][0]);
            Assert.AreEqual(cases.Length, GaugeHandlers.Seen.FindAll(x => x == "second").Count, "each press reaches its handlers");
            // The serial goes back digit for digit, as the inspector sent it.
            Assert.AreEqual(1, link_.Sent.Count);
            StringAssert.Contains("\"serial\": " + big + ",", link_.Sent[0]);
        }

        [Test]
        public void ABurstTheLinkDroppedIsOneWarningAndThePressesGoOn()
        {
            Verify();
            int before = StandInEditor.LogsOf("warning").Count;
            link_.Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Dropped, Generation = link_.Generation, KeysDropped = 102, OthersDropped = 3 });
            link_.Deliver(PressRecord);
            bridge_.Pump();
            var warnings = StandInEditor.LogsOf("warning").GetRange(before, StandInEditor.LogsOf("warning").Count - before);
            Assert.AreEqual(1, warnings.Count, string.Join("\n", warnings));
            StringAssert.Contains("dropped the oldest 102 key and dial message(s) and 3 other message(s)", warnings[0]);
            CollectionAssert.Contains(GaugeHandlers.Seen, "second");
        }

        [Test]
        public void ALostConnectionIsOneLineAndTheNextIsVerifiedAgain()
        {
            Verify();
            link_.Lose();
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Connecting, bridge_.Status);
            Assert.AreEqual(1, StandInEditor.LogsOf("log").Count);
            link_.Connect();
            bridge_.Pump();
            Assert.AreEqual(ConnectionStatus.Verifying, bridge_.Status);
        }

        [Test]
        public void AnEditorThatDoesNotAnswerKeysLeavesThemAlone()
        {
            Verify();
            bridge_.AnswersKeys = false;
            var seen = new List<TessalineEvent>();
            bridge_.KeyMessage += seen.Add;
            link_.Deliver(PressRecord);
            bridge_.Pump();
            CollectionAssert.IsEmpty(GaugeHandlers.Seen);
            CollectionAssert.IsEmpty(seen);
            bridge_.AnswersKeys = true;
            link_.Deliver(PressRecord);
            bridge_.Pump();
            Assert.AreEqual(1, seen.Count);
            Assert.AreEqual("k1", seen[0].Context);
        }

        [Test]
        public void NameListRequestsAreAnswered()
        {
            Verify();
            link_.Sent.Clear();
            link_.Deliver("{\"action\": \"list-names\", \"context\": \"pi1\", \"settings\": {\"request\": \"names\", \"list\": \"handlers\", \"serial\": 3, \"kind\": \"scripted\"}, \"state\": 0}");
            bridge_.Pump();
            Assert.AreEqual(1, link_.Sent.Count);
            var sent = (Dictionary<string, object>)Json.Parse(link_.Sent[0]);
            Assert.AreEqual("namesListed", sent["event"]);
            Assert.AreEqual("pi1", sent["context"]);
            var payload = (Dictionary<string, object>)sent["payload"];
            Assert.AreEqual(3L, payload["serial"]);
            CollectionAssert.Contains((List<object>)payload["names"], "gauge-test");
        }
    }
}
