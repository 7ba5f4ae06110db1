// The server side of a WebSocket on a loopback socket of the test's own, for the
// link's tests and the benchmark: the handshake by hand, then Mono's own WebSocket
// over the stream. Test code only.
using System;
using System.IO;
using System.Net.Sockets;
using System.Net.WebSockets;
using System.Security.Cryptography;
using System.Text;

namespace Velmora.Tessaline.Tests
{
    internal static class LoopbackWebSocketServer
    {
        public static WebSocket Accept(TcpClient client)
        {
            var stream = client.GetStream();
            var request = new StringBuilder();
            while (!request.ToString().EndsWith("\r\n\r\n", StringComparison.Ordinal))
            {
                int b = stream.ReadByte();
                if (b < 0) throw new IOException("the client left during the handshake");
                request.Append((char)b);
            }
            string key = null;
            foreach (var line in request.ToString().Split(new[] { "\r\n" }, StringSplitOptions.None))
                if (line.StartsWith("Sec-WebSocket-Key:", StringComparison.OrdinalIgnoreCase)) key = line.Substring(18).Trim();
            string accept;
            using (var sha = SHA1.Create())
                accept = Convert.ToBase64String(sha.ComputeHash(Encoding.ASCII.GetBytes(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")));
            var answer = Encoding.ASCII.GetBytes("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
            stream.Write(answer, 0, answer.Length);
            return WebSocket.CreateFromStream(stream, true, null, TimeSpan.FromMinutes(1));
        }
    }
}
