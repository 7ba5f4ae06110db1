using System;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Security.Cryptography;
using System.Text;
using System.Threading.Tasks;

namespace Velmora.Tessaline.Tests
{
    // A WebSocket server of the tests' own on 127.0.0.1 for LoopbackWebSocket: it
    // accepts one connection, answers the upgrade (or spoils it), and then reads and
    // writes raw frames, so each test can send exactly the bytes it is about.
    internal sealed class TestWebSocketServer : IDisposable
    {
        private static readonly TimeSpan k_Wait = TimeSpan.FromSeconds(10);

        private readonly TcpListener m_Listener = new TcpListener(IPAddress.Loopback, 0);
        private TcpClient m_Client;
        private NetworkStream m_Stream;

        public TestWebSocketServer() { m_Listener.Start(); }

        public int Port { get { return ((IPEndPoint)m_Listener.LocalEndpoint).Port; } }
        public string Request { get; private set; }
        public IPEndPoint ClientEndPoint { get { return (IPEndPoint)m_Client.Client.RemoteEndPoint; } }

        // Accepts the client and answers its upgrade; `answer` may rewrite the accept
        // key the answer carries, or the whole answer.
        public Task AcceptAsync(Func<string, string> answer = null)
        {
            return Task.Run(() =>
            {
                m_Client = m_Listener.AcceptTcpClient();
                m_Stream = m_Client.GetStream();
                m_Stream.ReadTimeout = (int)k_Wait.TotalMilliseconds;
                var head = new StringBuilder();
                while (!head.ToString().EndsWith("\r\n\r\n"))
                {
                    int b = m_Stream.ReadByte();
                    if (b < 0) throw new IOException("the client left during the upgrade");
                    head.Append((char)b);
                }
                Request = head.ToString();
                var key = Header(Request, "Sec-WebSocket-Key");
                string accept;
                using (var sha1 = SHA1.Create())
                    accept = Convert.ToBase64String(sha1.ComputeHash(Encoding.ASCII.GetBytes(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")));
                var response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
                // Latin-1, so that an answer may carry the bytes of a frame after its head.
                WriteRaw(Encoding.GetEncoding(28591).GetBytes(answer == null ? response : answer(response)));
            });
        }

        public static string Header(string head, string name)
        {
            foreach (var line in head.Split(new[] { "\r\n" }, StringSplitOptions.None))
                if (line.StartsWith(name + ":", StringComparison.OrdinalIgnoreCase)) return line.Substring(name.Length + 1).Trim();
            return null;
        }

        public void WriteRaw(byte[] bytes) { m_Stream.Write(bytes, 0, bytes.Length); }

        // One unmasked frame, as a server sends it; `length` may claim another length.
        public void WriteFrame(int first, byte[] payload, long length = -1, bool masked = false)
        {
            if (length < 0) length = payload.Length;
            var frame = new MemoryStream();
            frame.WriteByte((byte)first);
            int maskBit = masked ? 0x80 : 0;
            if (length < 126) frame.WriteByte((byte)(maskBit | (int)length));
            else if (length <= 0xFFFF) { frame.WriteByte((byte)(maskBit | 126)); frame.WriteByte((byte)(length >> 8)); frame.WriteByte((byte)length); }
            else { frame.WriteByte((byte)(maskBit | 127)); for (int i = 7; i >= 0; i--) frame.WriteByte((byte)(length >> (8 * i))); }
            if (masked) frame.Write(new byte[4], 0, 4);
            frame.Write(payload, 0, payload.Length);
            WriteRaw(frame.ToArray());
        }

        public void WriteFrame(int first, string text) { WriteFrame(first, Encoding.UTF8.GetBytes(text)); }

        // The next frame from the client: its first byte and unmasked payload; fails
        // the test's expectations when the client did not mask it.
        public byte[] ReadFrame(out int first, out bool masked)
        {
            first = ReadByte();
            int second = ReadByte();
            masked = (second & 0x80) != 0;
            long length = second & 0x7F;
            if (length >= 126)
            {
                int size = length == 126 ? 2 : 8;
                length = 0;
                for (int i = 0; i < size; i++) length = (length << 8) | (uint)ReadByte();
            }
            var mask = masked ? ReadExact(4) : new byte[4];
            var payload = ReadExact((int)length);
            for (int i = 0; i < payload.Length; i++) payload[i] ^= mask[i & 3];
            return payload;
        }

        // True when the client ends the connection (within the wait) without sending more.
        public bool ClientHasClosed()
        {
            try { return m_Stream.ReadByte() < 0; }
            catch (IOException) { return true; }
        }

        public void Dispose()
        {
            if (m_Client != null) m_Client.Close();
            m_Listener.Stop();
        }

        private int ReadByte()
        {
            int b = m_Stream.ReadByte();
            if (b < 0) throw new IOException("the client closed the connection");
            return b;
        }

        private byte[] ReadExact(int count)
        {
            var bytes = new byte[count];
            for (int got = 0; got < count;)
            {
                int n = m_Stream.Read(bytes, got, count - got);
                if (n == 0) throw new IOException("the client closed the connection");
                got += n;
            }
            return bytes;
        }
    }
}
