using System;
using System.Collections.Generic;
using System.Net;
using System.Net.Sockets;
using System.Net.WebSockets;
using System.Text;
using System.Threading;
using NUnit.Framework;
using Tessaline.StandIn;
using UnityEditor;

namespace Velmora.Tessaline.Tests
{
    // The link's queue towards the main thread: bounded, the oldest key and dial
    // messages going first, the connection's events never, one report a burst.
    [TestFixture]
    public class IncomingQueueTests
    {
        // "K3": a key message, "O3": another message (a name list request), of number 3;
        // "C" and "L": connected and lost; "|": the main thread takes everything queued.
        private static string Message(string token)
        {
            return token[0] == 'K'
                ? "{\"action\": \"scripted\", \"context\": \"" + token + "\", \"settings\": {}, \"state\": 0}"
                : "{\"action\": \"list-names\", \"context\": \"" + token + "\", \"settings\": {\"request\": \"names\", \"list\": \"menus\"}, \"state\": 0}";
        }

        // What the main thread takes, written as the tokens; "D2/1" a report of 2 key and 1 other messages dropped.
        private static List<string> Drain(IncomingQueue q)
        {
            var taken = new List<string>();
            LinkEvent e;
            while (q.TryDequeue(out e))
            {
                switch (e.Kind)
                {
                    case LinkEventKind.Connected: taken.Add("C"); break;
                    case LinkEventKind.Lost: taken.Add("L"); break;
                    case LinkEventKind.Dropped: taken.Add("D" + e.KeysDropped + "/" + e.OthersDropped); break;
                    default: taken.Add((string)((Dictionary<string, object>)Json.Parse(e.Text))["context"]); break;
                }
            }
            return taken;
        }

        // bound, what arrives, what the main thread takes
        private static readonly object[][] Bursts =
        {
            new object[] { 3, "C K1 K2 O1 K3 K4 |", "C O1 K3 D2/0 K4" },
            // Only other messages fill it: the oldest of those go, and so does a key message arriving then.
            new object[] { 3, "O1 O2 O3 O4 K1 |", "O2 O3 O4 D1/1" },
            // The connection's events neither count nor go.
            new object[] { 2, "C K1 L C K2 K3 |", "C L C K2 K3 D1/0" },
            // A report a burst: after the main thread has caught up, the next drop is a new burst.
            new object[] { 1, "K1 K2 K3 | K4 K5 |", "D2/0 K3 K5 D1/0" },
            new object[] { 2, "K1 K2 | K3 |", "K1 K2 K3" },
        };

        [Test]
        public void BeyondTheBoundTheOldestKeyMessagesGoWithOneReportABurst()
        {
            foreach (var c in Bursts)
            {
                var q = new IncomingQueue((int)c[0], IncomingQueue.DefaultMaxChars);
                var taken = new List<string>();
                foreach (var token in ((string)c[1]).Split(' '))
                {
                    if (token == "|") taken.AddRange(Drain(q));
                    else if (token == "C") q.Enqueue(new LinkEvent { Kind = LinkEventKind.Connected });
                    else if (token == "L") q.Enqueue(new LinkEvent { Kind = LinkEventKind.Lost });
                    else q.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Text = Message(token) });
                }
                Assert.AreEqual(c[2], string.Join(" ", taken), (string)c[1]);
            }
        }

        [Test]
        public void TheQueuedTextsHaveABoundToo()
        {
            var q = new IncomingQueue(100, 3000);
            var big = new string(' ', 1000);
            q.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Text = Message("O1") + big });
            q.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Text = Message("K1") + big });
            q.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Text = Message("K2") + big });
            q.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Text = Message("O2") + big + big + big });
            // The newest is kept whatever its size.
            Assert.AreEqual("D2/1 O2", string.Join(" ", Drain(q)));
        }

        [Test]
        public void KeyMessagesAreToldByTheActionTheBridgeReads()
        {
            // text, its action as the bridge reads it
            var cases = new[]
            {
                new[] { "{\"action\": \"dial-invoke\", \"context\": \"k\", \"settings\": {}, \"state\": 2}", "dial-invoke" },
                new[] { "{\"settings\": {\"action\": \"scripted\", \"n\": [1, {\"action\": \"x\"}]}, \"action\": \"list-names\"}", "list-names" },
                new[] { "{\"action\": \"list-names\", \"action\": \"scripted\"}", "scripted" },
                new[] { "{\"\\u0061ction\": \"\\u0073cripted\"}", "scripted" },
                new[] { "{\"context\": \"a \\\" } ] \\\\\", \"settings\": [\"]\", \"{\"], \"action\": \"execute-menu\"}", "execute-menu" },
                new[] { " {\"state\": 0, \"action\" : \"play-mode\" } ", "play-mode" },
                new[] { "{\"action\": 5}", null },
                new[] { "{\"action\": null}", null },
                new[] { "[\"action\", \"scripted\"]", null },
                new[] { "not json", null },
                new[] { "{\"context\": \"unterminated, \"action\": \"scripted\"}", null },
            };
            foreach (var c in cases) Assert.AreEqual(c[1], IncomingQueue.ActionOf(c[0]), c[0]);
            Assert.IsTrue(IncomingQueue.IsKeyMessage(cases[0][0]));
            Assert.IsFalse(IncomingQueue.IsKeyMessage(cases[1][0]));
            Assert.IsFalse(IncomingQueue.IsKeyMessage(null));
        }

        [Test]
        public void AHeldUpEditorKeepsTheNewestKeyMessagesAndEveryOtherOne()
        {
            StandInEditor.Reset();
            var listener = new TcpListener(IPAddress.Loopback, 0);
            listener.Start();
            var link = new EditorLink("ws://127.0.0.1:" + ((IPEndPoint)listener.LocalEndpoint).Port, TimeSpan.FromMilliseconds(50),
                                      EditorWake.Resolve(typeof(EditorApplication)));
            link.Start();
            try
            {
                using (var client = listener.AcceptTcpClient())
                using (var ws = LoopbackWebSocketServer.Accept(client))
                {
                    const int keys = IncomingQueue.DefaultMaxMessages + 100;
                    var texts = new List<string> { Message("O1") };
                    for (int i = 1; i <= keys; ++i) texts.Add(Message("K" + i));
                    texts.Add(Message("O2"));
                    foreach (var text in texts)
                        ws.SendAsync(new ArraySegment<byte>(Encoding.UTF8.GetBytes(text)), WebSocketMessageType.Text, true, CancellationToken.None).Wait();
                    // The main thread is held up until the worker has queued them all: one wake each, and one for the connection.
                    var deadline = DateTime.UtcNow.AddSeconds(30);
                    while (StandInEditor.Signals < texts.Count + 1 && DateTime.UtcNow < deadline) Thread.Sleep(10);
                    Assert.AreEqual(texts.Count + 1, StandInEditor.Signals);

                    var taken = new List<string>();
                    LinkEvent e;
                    while (link.TryReceive(out e))
                    {
                        if (e.Kind == LinkEventKind.Message) taken.Add((string)((Dictionary<string, object>)Json.Parse(e.Text))["context"]);
                        else if (e.Kind == LinkEventKind.Dropped) taken.Add("D" + e.KeysDropped + "/" + e.OthersDropped);
                    }
                    int dropped = keys + 2 - IncomingQueue.DefaultMaxMessages;
                    var expected = new List<string> { "O1" };
                    for (int i = dropped + 1; i <= keys; ++i)
                    {
                        expected.Add("K" + i);
                        // The report follows the message whose arrival began the burst.
                        if (i == IncomingQueue.DefaultMaxMessages) expected.Add("D" + dropped + "/0");
                    }
                    expected.Add("O2");
                    CollectionAssert.AreEqual(expected, taken);
                }
            }
            finally
            {
                link.Stop(TimeSpan.FromSeconds(2));
                listener.Stop();
            }
        }
    }
}
