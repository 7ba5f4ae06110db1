using System;
using System.IO;
using System.Linq;
using System.Net;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace Velmora.Tessaline.Tests
{
    [TestFixture]
    public class LoopbackWebSocketTests
    {
        private static readonly TimeSpan k_Wait = TimeSpan.FromSeconds(10);
        private static readonly CancellationToken k_None = CancellationToken.None;

        [Test]
        public void UpgradesWithoutOriginAndKnowsBothEnds()
        {
            using (var server = new TestWebSocketServer())
            using (var ws = Connect(server))
            {
                StringAssert.StartsWith("GET / HTTP/1.1\r\n", server.Request);
                Assert.AreEqual("127.0.0.1:" + server.Port, TestWebSocketServer.Header(server.Request, "Host"));
                Assert.AreEqual("13", TestWebSocketServer.Header(server.Request, "Sec-WebSocket-Version"));
                Assert.IsNull(TestWebSocketServer.Header(server.Request, "Origin"));
                Assert.IsNull(TestWebSocketServer.Header(server.Request, "Sec-WebSocket-Extensions"));
                Assert.AreEqual(server.ClientEndPoint, ws.LocalEndPoint);
                Assert.AreEqual(new IPEndPoint(IPAddress.Loopback, server.Port), ws.RemoteEndPoint);
                Assert.IsTrue(ws.IsOpen);
            }
        }

        [Test]
        public void SendsMaskedFramesOfEachLengthForm()
        {
            using (var server = new TestWebSocketServer())
            using (var ws = Connect(server))
            {
                foreach (var size in new[] { 0, 125, 126, 65535, 65536, 70000 })
                {
                    var text = "é" + new string('x', size);
                    Wait(ws.SendTextAsync(text, k_None));
                    int first;
                    bool masked;
                    var payload = server.ReadFrame(out first, out masked);
                    Assert.AreEqual(0x81, first, "size " + size);
                    Assert.IsTrue(masked, "size " + size);
                    Assert.AreEqual(text, Encoding.UTF8.GetString(payload), "size " + size);
                }
            }
        }

        [Test]
        public void PutsFragmentsTogetherAndAnswersPingsBetweenThem()
        {
            // A frame in the same packet as the upgrade's answer must not be lost.
            var sameWrite = "\u0081\u0005first";
            using (var server = new TestWebSocketServer())
            using (var ws = Connect(server, r => r + sameWrite))
            {
                Assert.AreEqual("first", Wait(ws.ReceiveAsync(k_None)).Text);
                // "é" is split between the first and second fragment.
                server.WriteFrame(0x01, new byte[] { (byte)'a', (byte)'b', 0xC3 });
                server.WriteFrame(0x89, Encoding.ASCII.GetBytes("p1"));
                server.WriteFrame(0x00, new byte[] { 0xA9, (byte)'c' });
                server.WriteFrame(0x8A, Encoding.ASCII.GetBytes("unasked pong"));
                server.WriteFrame(0x80, new byte[] { (byte)'d' });
                server.WriteFrame(0x02, new byte[] { 1, 2 });
                server.WriteFrame(0x80, new byte[] { 3 });
                var text = Wait(ws.ReceiveAsync(k_None));
                Assert.IsTrue(text.IsText);
                Assert.AreEqual("abécd", text.Text);
                var binary = Wait(ws.ReceiveAsync(k_None));
                Assert.IsFalse(binary.IsText);
                CollectionAssert.AreEqual(new byte[] { 1, 2, 3 }, binary.Bytes);
                int first;
                bool masked;
                var pong = server.ReadFrame(out first, out masked);
                Assert.AreEqual(0x8A, first);
                Assert.IsTrue(masked);
                Assert.AreEqual("p1", Encoding.ASCII.GetString(pong));
            }
        }

        [Test]
        public void AnswersTheServersCloseWithItsStatus()
        {
            var cases = new[]
            {
                new { Body = new byte[] { 0x03, 0xE8, (byte)'b', (byte)'y', (byte)'e' }, Status = 1000, Echo = new byte[] { 0x03, 0xE8 } },
                new { Body = new byte[0], Status = 1005, Echo = new byte[0] },
            };
            foreach (var c in cases)
            {
                using (var server = new TestWebSocketServer())
                using (var ws = Connect(server))
                {
                    server.WriteFrame(0x88, c.Body);
                    var m = Wait(ws.ReceiveAsync(k_None));
                    Assert.IsTrue(m.IsClose);
                    Assert.AreEqual(c.Status, m.CloseStatus);
                    Assert.IsFalse(ws.IsOpen);
                    int first;
                    bool masked;
                    CollectionAssert.AreEqual(c.Echo, server.ReadFrame(out first, out masked));
                    Assert.AreEqual(0x88, first);
                    Assert.Throws<InvalidOperationException>(() => ws.SendTextAsync("late", k_None));
                }
            }
        }

        [Test]
        public void ClosesAndWaitsForTheServersAnswer()
        {
            using (var server = new TestWebSocketServer())
            using (var ws = Connect(server))
            {
                Wait(ws.CloseAsync(1000, "editor closing", k_None));
                int first;
                bool masked;
                var body = server.ReadFrame(out first, out masked);
                Assert.AreEqual(0x88, first);
                CollectionAssert.AreEqual(new byte[] { 0x03, 0xE8 }.Concat(Encoding.ASCII.GetBytes("editor closing")).ToArray(), body);
                server.WriteFrame(0x81, "still in flight");
                server.WriteFrame(0x88, new byte[] { 0x03, 0xE8 });
                Assert.AreEqual("still in flight", Wait(ws.ReceiveAsync(k_None)).Text);
                Assert.AreEqual(1000, Wait(ws.ReceiveAsync(k_None)).CloseStatus);
                ws.Dispose();
                Assert.IsTrue(server.ClientHasClosed(), "no second close, and the socket ends");
            }
        }

        [Test]
        public void RefusesAMessageOverTheCapBeforeReadingIt()
        {
            var cases = new[]
            {
                new { Name = "one frame claiming 1025 bytes", Frames = new[] { new { First = 0x81, Size = 0, Claimed = 1025L } } },
                new { Name = "a claimed 2^62 bytes", Frames = new[] { new { First = 0x82, Size = 0, Claimed = 1L << 62 } } },
                new { Name = "two fragments of 600", Frames = new[] { new { First = 0x01, Size = 600, Claimed = 600L }, new { First = 0x80, Size = 600, Claimed = 600L } } },
            };
            foreach (var c in cases)
            {
                using (var server = new TestWebSocketServer())
                using (var ws = Connect(server, null, 1024))
                {
                    foreach (var f in c.Frames) server.WriteFrame(f.First, new byte[f.Size], f.Claimed);
                    var fault = Fault(ws.ReceiveAsync(k_None));
                    Assert.IsInstanceOf<IOException>(fault, c.Name);
                    StringAssert.Contains("a message larger than 1024 bytes", fault.Message, c.Name);
                    Assert.AreEqual(1009, CloseStatusFrom(server), c.Name);
                }
            }
            using (var server = new TestWebSocketServer())
            using (var ws = Connect(server, null, 1024))
            {
                server.WriteFrame(0x81, new string('x', 1024));
                Assert.AreEqual(1024, Wait(ws.ReceiveAsync(k_None)).Text.Length, "the cap itself is allowed");
            }
        }

        [Test]
        public void RefusesWhatBreaksTheProtocol()
        {
            var cases = new[]
            {
                new { Name = "a masked frame", Frames = new[] { Frame(0x81, "a", true) }, Status = 1002 },
                new { Name = "a reserved bit", Frames = new[] { Frame(0xC1, "a") }, Status = 1002 },
                new { Name = "opcode 3", Frames = new[] { Frame(0x83, "a") }, Status = 1002 },
                new { Name = "opcode 11", Frames = new[] { Frame(0x8B, "a") }, Status = 1002 },
                new { Name = "a fragmented ping", Frames = new[] { Frame(0x09, "a") }, Status = 1002 },
                new { Name = "a ping of 126 bytes", Frames = new[] { Frame(0x89, new string('p', 126)) }, Status = 1002 },
                new { Name = "a continuation first", Frames = new[] { Frame(0x80, "a") }, Status = 1002 },
                new { Name = "a message inside a message", Frames = new[] { Frame(0x01, "a"), Frame(0x81, "b") }, Status = 1002 },
                new { Name = "a close of one byte", Frames = new[] { new byte[] { 0x88, 0x01, 0x03 } }, Status = 1002 },
                new { Name = "text that is not UTF-8", Frames = new[] { new byte[] { 0x81, 0x02, 0xC3, 0x28 } }, Status = 1007 },
                new { Name = "a lone surrogate", Frames = new[] { new byte[] { 0x81, 0x03, 0xED, 0xA0, 0x80 } }, Status = 1007 },
            };
            foreach (var c in cases)
            {
                using (var server = new TestWebSocketServer())
                using (var ws = Connect(server))
                {
                    foreach (var f in c.Frames) server.WriteRaw(f);
                    var fault = Fault(ws.ReceiveAsync(k_None));
                    Assert.IsInstanceOf<IOException>(fault, c.Name);
                    Assert.AreEqual(c.Status, CloseStatusFrom(server), c.Name);
                }
            }
        }

        [Test]
        public void AConnectionThatEndsWithoutACloseIsAnError()
        {
            using (var server = new TestWebSocketServer())
            using (var ws = Connect(server))
            {
                server.WriteRaw(new byte[] { 0x81, 0x05, (byte)'h' });
                server.Dispose();
                Assert.IsInstanceOf<IOException>(Fault(ws.ReceiveAsync(k_None)));
            }
        }

        [Test]
        public void CancellingAReceiveAbortsIt()
        {
            using (var server = new TestWebSocketServer())
            using (var ws = Connect(server))
            using (var stop = new CancellationTokenSource())
            {
                var receive = ws.ReceiveAsync(stop.Token);
                stop.Cancel();
                Assert.IsInstanceOf<OperationCanceledException>(Fault(receive));
                Assert.IsFalse(ws.IsOpen);
            }
        }

        [Test]
        public void RefusesAServerThatDoesNotUpgradeAsAsked()
        {
            var cases = new[]
            {
                new { Name = "a wrong accept key", Answer = (Func<string, string>)(r => ReplaceHeader(r, "Sec-WebSocket-Accept", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")), Says = "Sec-WebSocket-Accept" },
                new { Name = "no accept key", Answer = (Func<string, string>)(r => ReplaceHeader(r, "Sec-WebSocket-Accept", null)), Says = "Sec-WebSocket-Accept" },
                new { Name = "status 200", Answer = (Func<string, string>)(r => r.Replace("101 Switching Protocols", "200 OK")), Says = "did not upgrade" },
                new { Name = "no Upgrade header", Answer = (Func<string, string>)(r => ReplaceHeader(r, "Upgrade", null)), Says = "upgrade to websocket" },
                new { Name = "no Connection header", Answer = (Func<string, string>)(r => ReplaceHeader(r, "Connection", null)), Says = "Connection: Upgrade" },
                new { Name = "an extension not offered", Answer = (Func<string, string>)(r => r.Replace("\r\n\r\n", "\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n")), Says = "not offered" },
                new { Name = "the connection ends", Answer = (Func<string, string>)(r => "HTTP/1.1 101"), Says = "closed the connection" },
            };
            foreach (var c in cases)
            {
                using (var server = new TestWebSocketServer())
                {
                    var accepted = server.AcceptAsync(c.Answer);
                    var connect = LoopbackWebSocket.ConnectAsync(server.Port, 1024, k_None);
                    Wait(accepted);
                    if (c.Name == "the connection ends") server.Dispose();
                    var fault = Fault(connect);
                    Assert.IsInstanceOf<IOException>(fault, c.Name);
                    StringAssert.Contains(c.Says, fault.Message, c.Name);
                }
            }
        }

        private static LoopbackWebSocket Connect(TestWebSocketServer server, Func<string, string> answer = null, int cap = 1 << 20)
        {
            var accepted = server.AcceptAsync(answer);
            var ws = Wait(LoopbackWebSocket.ConnectAsync(server.Port, cap, k_None));
            Wait(accepted);
            return ws;
        }

        private static byte[] Frame(int first, string text, bool masked = false)
        {
            var payload = Encoding.ASCII.GetBytes(text);
            var head = new byte[] { (byte)first, (byte)((masked ? 0x80 : 0) | payload.Length) };
            var mask = masked ? new byte[4] : new byte[0];
            return head.Concat(mask).Concat(payload).ToArray();
        }

        private static string ReplaceHeader(string response, string name, string value)
        {
            var lines = response.Split(new[] { "\r\n" }, StringSplitOptions.None)
                .Where(l => !l.StartsWith(name + ":")).ToList();
            if (value != null) lines.Insert(1, name + ": " + value);
            return string.Join("\r\n", lines);
        }

        private static int CloseStatusFrom(TestWebSocketServer server)
        {
            int first;
            bool masked;
            var body = server.ReadFrame(out first, out masked);
            Assert.AreEqual(0x88, first, "a close frame");
            return (body[0] << 8) | body[1];
        }

        private static void Wait(Task task)
        {
            Assert.IsTrue(task.Wait(k_Wait), "timed out");
        }

        private static T Wait<T>(Task<T> task)
        {
            Assert.IsTrue(task.Wait(k_Wait), "timed out");
            return task.Result;
        }

        private static Exception Fault(Task task)
        {
            try
            {
                Assert.IsTrue(task.Wait(k_Wait), "timed out");
            }
            catch (AggregateException e)
            {
                return e.InnerException;
            }
            Assert.Fail("no fault");
            return null;
        }
    }
}
