using System;
using System.Collections.Generic;
using System.Net;
using System.Net.Sockets;
using System.Net.WebSockets;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;
using Tessaline.StandIn;
using UnityEditor;

namespace Velmora.Tessaline.Tests
{
    // The link's worker against a loopback server of the test's own: the wake after
    // every queued event, and how Stop and Start behave when nothing answers.
    [TestFixture]
    public class EditorLinkTests
    {
        private TcpListener listener_;
        private string uri_;
        private readonly List<TimeSpan> waits_ = new List<TimeSpan>();

        [SetUp]
        public void Listen()
        {
            StandInEditor.Reset();
            listener_ = new TcpListener(IPAddress.Loopback, 0);
            listener_.Start();
            uri_ = "ws://127.0.0.1:" + ((IPEndPoint)listener_.LocalEndpoint).Port;
            waits_.Clear();
        }

        [TearDown]
        public void StopListening() { listener_.Stop(); }

        // Records what Stop waits for, and waits for real.
        private bool Wait(Task worker, TimeSpan timeout)
        {
            lock (waits_) waits_.Add(timeout);
            return ((IAsyncResult)worker).AsyncWaitHandle.WaitOne(timeout);
        }

        private static List<LinkEvent> Drain(EditorLink link, int count)
        {
            var events = new List<LinkEvent>();
            var deadline = DateTime.UtcNow.AddSeconds(20);
            while (events.Count < count && DateTime.UtcNow < deadline)
            {
                LinkEvent e;
                if (link.TryReceive(out e)) events.Add(e);
                else Thread.Sleep(5);
            }
            return events;
        }

        [Test]
        public void EveryQueuedEventWakesTheEditorThroughSignalTick()
        {
            var wake = EditorWake.Resolve(typeof(EditorApplication));
            Assert.IsNotNull(wake, "EditorApplication.SignalTick is not found");
            var link = new EditorLink(uri_, TimeSpan.FromMilliseconds(50), wake);
            link.Start();
            try
            {
                using (var client = listener_.AcceptTcpClient())
                using (var ws = LoopbackWebSocketServer.Accept(client))
                {
                    foreach (var text in new[] { "{\"a\": 1}", "{\"a\": 2}", "{\"a\": 3}" })
                        ws.SendAsync(new ArraySegment<byte>(Encoding.UTF8.GetBytes(text)), WebSocketMessageType.Text, true, CancellationToken.None).Wait();
                    var events = Drain(link, 4);
                    Assert.AreEqual(4, events.Count, "the connection and three messages");
                    Assert.AreEqual(LinkEventKind.Connected, events[0].Kind);
                    Assert.AreEqual(4, StandInEditor.Signals, "one wake per queued event");
                    foreach (var e in events) Assert.AreNotEqual(default(DateTime), e.Received, "each event says when it was queued");
                }
            }
            finally { link.Stop(TimeSpan.FromSeconds(2)); }
        }

        [Test]
        public void AThrottledEditorTicksAsSoonAsAMessageArrives()
        {
            // An editor in the background: it ticks only when woken, or after 30 s.
            var link = new EditorLink(uri_, TimeSpan.FromMilliseconds(50), EditorWake.Resolve(typeof(EditorApplication)));
            link.Start();
            try
            {
                using (var client = listener_.AcceptTcpClient())
                using (var ws = LoopbackWebSocketServer.Accept(client))
                {
                    Assert.IsTrue(StandInEditor.TickThrottled(30000), "the connection did not wake the editor");
                    LinkEvent e;
                    Assert.IsTrue(link.TryReceive(out e));
                    ws.SendAsync(new ArraySegment<byte>(Encoding.UTF8.GetBytes("{}")), WebSocketMessageType.Text, true, CancellationToken.None).Wait();
                    Assert.IsTrue(StandInEditor.TickThrottled(30000), "the message did not wake the editor");
                    Assert.IsTrue(link.TryReceive(out e));
                    Assert.AreEqual("{}", e.Text);
                }
            }
            finally { link.Stop(TimeSpan.FromSeconds(2)); }
        }

        [Test]
        public void AVersionWithoutSignalTickHasNoWake()
        {
            Assert.IsNull(EditorWake.Resolve(typeof(object)));
            Assert.IsNull(EditorWake.Resolve(typeof(WrongSignalTick)), "a SignalTick of another shape is not called");
            Assert.IsNull(EditorWake.Resolve(null));
        }

        private static class WrongSignalTick
        {
            internal static int SignalTick() { return 0; }
        }

        [Test]
        public void StopWhileConnectingCancelsWithoutWaitingTheGrace()
        {
            var grace = TimeSpan.FromSeconds(30);
            // The server takes the connection and never answers the handshake: the worker is mid-connect.
            var link = new EditorLink(uri_, TimeSpan.FromMilliseconds(50), null, Wait);
            link.Start();
            using (listener_.AcceptTcpClient())
            {
                // Mono's ConnectAsync may not end on cancellation mid-handshake: then
                // Stop reports the worker still running after its short wait.
                link.Stop(grace);
                CollectionAssert.DoesNotContain(waits_, grace);
            }
            // The server drops the half-open connection: the cancelled worker ends, and does not retry.
            var deadline = DateTime.UtcNow.AddSeconds(20);
            while (link.IsRunning && DateTime.UtcNow < deadline) Thread.Sleep(10);
            Assert.IsFalse(link.IsRunning);
        }

        [Test]
        public void StopWithNothingListeningCancelsWithoutWaitingTheGrace()
        {
            listener_.Stop();  // the port is free: every connect is refused, the worker waits to retry
            var grace = TimeSpan.FromSeconds(30);
            var link = new EditorLink(uri_, TimeSpan.FromSeconds(5), null, Wait);
            link.Start();
            Thread.Sleep(20);
            Assert.IsTrue(link.Stop(grace));
            CollectionAssert.DoesNotContain(waits_, grace);
        }

        [Test]
        public void StartAfterAStopThatTimedOutStartsOnceTheOldWorkerHasEnded()
        {
            // Stop gives up at once, as if the old worker hung; Start must still bring a new one.
            var link = new EditorLink(uri_, TimeSpan.FromMilliseconds(50), null, (worker, timeout) => false);
            link.Start();
            var first = listener_.AcceptTcpClient();  // the old worker, mid-connect
            Assert.IsFalse(link.Stop(TimeSpan.FromSeconds(1)));
            link.Start();
            first.Close();  // the old worker's connect fails now, if the cancel has not ended it already
            var accepting = listener_.AcceptTcpClientAsync();
            Assert.IsTrue(accepting.Wait(TimeSpan.FromSeconds(20)), "no new worker connected after Start");
            using (var client = accepting.Result)
            using (var ws = LoopbackWebSocketServer.Accept(client))
            {
                var events = Drain(link, 1);
                Assert.AreEqual(1, events.Count);
                Assert.AreEqual(LinkEventKind.Connected, events[0].Kind);
                Assert.IsTrue(link.IsRunning);
            }
            link.Stop(TimeSpan.Zero);
        }
    }
}
