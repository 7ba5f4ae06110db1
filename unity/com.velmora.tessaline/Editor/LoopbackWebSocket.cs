using System;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Security.Cryptography;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Velmora.Tessaline
{
    // The client side of RFC 6455 over a socket of our own, dialled to the literal
    // 127.0.0.1 (never "localhost" or ::1, where another user could be listening), so
    // that the connection's two endpoints are known: the proof is bound to them, and
    // ClientWebSocket does not tell them. It sends no Origin header and checks
    // Sec-WebSocket-Accept; masks every frame it sends; puts fragments together up to
    // a message cap; answers pings; and runs the close handshake. It offers no
    // extension or subprotocol and accepts none.
    // Thread-safety: one ReceiveAsync at a time (one reader); SendTextAsync, CloseAsync
    // and Abort from any thread (sends go out whole, one at a time).
    internal sealed class LoopbackWebSocket : IDisposable
    {
        private const string k_AcceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        private const int k_MaxResponseHead = 8192;
        private const int k_NoStatus = 1005;

        private static readonly RandomNumberGenerator s_Random = RandomNumberGenerator.Create();
        private static readonly Encoding s_StrictUtf8 = new UTF8Encoding(false, true);

        private readonly Socket m_Socket;
        private readonly NetworkStream m_Stream;
        private readonly int m_MessageCap;
        private readonly SemaphoreSlim m_WriteLock = new SemaphoreSlim(1, 1);
        private readonly byte[] m_ReadBuffer = new byte[16 * 1024];
        private int m_ReadStart;
        private int m_ReadEnd;
        private volatile bool m_CloseSent;
        private volatile bool m_CloseReceived;
        private volatile bool m_Aborted;

        private LoopbackWebSocket(Socket socket, int messageCap)
        {
            m_Socket = socket;
            m_Stream = new NetworkStream(socket, true);
            m_MessageCap = messageCap;
            LocalEndPoint = (IPEndPoint)socket.LocalEndPoint;
            RemoteEndPoint = (IPEndPoint)socket.RemoteEndPoint;
        }

        public IPEndPoint LocalEndPoint { get; private set; }
        public IPEndPoint RemoteEndPoint { get; private set; }

        // Neither side has begun the close and the socket is not aborted.
        public bool IsOpen { get { return !m_CloseSent && !m_CloseReceived && !m_Aborted; } }

        // Connects to 127.0.0.1:port and upgrades the connection; throws (IOException,
        // SocketException, OperationCanceledException) when either fails.
        public static async Task<LoopbackWebSocket> ConnectAsync(int port, int messageCap, CancellationToken token)
        {
            var socket = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp) { NoDelay = true };
            try
            {
                using (token.Register(socket.Close))
                {
                    EndPoint plugin = new IPEndPoint(IPAddress.Loopback, port);
                    await Task.Factory.FromAsync<EndPoint>(socket.BeginConnect, socket.EndConnect, plugin, null).ConfigureAwait(false);
                    var ws = new LoopbackWebSocket(socket, messageCap);
                    await ws.UpgradeAsync(port, token).ConfigureAwait(false);
                    return ws;
                }
            }
            catch (Exception e)
            {
                socket.Close();
                if (token.IsCancellationRequested && !(e is OperationCanceledException)) throw new OperationCanceledException(token);
                throw;
            }
        }

        // The next whole message. A protocol fault of the peer sends the close RFC 6455
        // names for it and throws IOException; so does the connection ending without a
        // close. Cancelling aborts the connection.
        public async Task<LoopbackMessage> ReceiveAsync(CancellationToken token)
        {
            using (token.Register(Abort))
            {
                try
                {
                    return await ReceiveMessageAsync(token).ConfigureAwait(false);
                }
                catch (Exception e) when (token.IsCancellationRequested && !(e is OperationCanceledException))
                {
                    throw new OperationCanceledException(token);
                }
            }
        }

        public Task SendTextAsync(string text, CancellationToken token)
        {
            if (m_CloseSent) throw new InvalidOperationException("the connection is closing");
            var bytes = Encoding.UTF8.GetBytes(text);
            return SendFrameAsync(0x1, bytes, token);
        }

        // Begins the close handshake; the peer's answering close then ends ReceiveAsync.
        public Task CloseAsync(int status, string reason, CancellationToken token)
        {
            if (m_CloseSent) return Task.FromResult(0);
            var said = Encoding.UTF8.GetBytes(reason ?? "");
            var payload = new byte[2 + Math.Min(said.Length, 123)];
            payload[0] = (byte)(status >> 8);
            payload[1] = (byte)status;
            Array.Copy(said, 0, payload, 2, payload.Length - 2);
            m_CloseSent = true;
            return SendFrameAsync(0x8, payload, token);
        }

        // Ends the connection at once, without a close handshake.
        public void Abort()
        {
            m_Aborted = true;
            m_Socket.Close();
        }

        public void Dispose()
        {
            Abort();
        }

        private async Task UpgradeAsync(int port, CancellationToken token)
        {
            var nonce = new byte[16];
            s_Random.GetBytes(nonce);
            var key = Convert.ToBase64String(nonce);
            var request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                + "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
            var bytes = Encoding.ASCII.GetBytes(request);
            await m_Stream.WriteAsync(bytes, 0, bytes.Length, token).ConfigureAwait(false);
            var lines = (await ReadResponseHeadAsync(token).ConfigureAwait(false)).Split(new[] { "\r\n" }, StringSplitOptions.None);
            var status = lines[0].Split(' ');
            if (status.Length < 2 || status[0] != "HTTP/1.1" || status[1] != "101")
                throw new IOException("the server did not upgrade the connection: " + lines[0]);
            string upgrade = null, connection = "", accept = null, extra = null;
            for (int i = 1; i < lines.Length; i++)
            {
                int colon = lines[i].IndexOf(':');
                if (colon <= 0) throw new IOException("a malformed header in the server's answer");
                var name = lines[i].Substring(0, colon).Trim().ToLowerInvariant();
                var value = lines[i].Substring(colon + 1).Trim();
                if (name == "upgrade") upgrade = value;
                else if (name == "connection") connection += "," + value;
                else if (name == "sec-websocket-accept") accept = accept == null ? value : "(given twice)";
                else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol") extra = name;
            }
            if (upgrade == null || !string.Equals(upgrade, "websocket", StringComparison.OrdinalIgnoreCase))
                throw new IOException("the server's answer does not upgrade to websocket");
            bool connectionUpgrade = false;
            foreach (var part in connection.Split(','))
                connectionUpgrade |= string.Equals(part.Trim(), "upgrade", StringComparison.OrdinalIgnoreCase);
            if (!connectionUpgrade) throw new IOException("the server's answer has no \"Connection: Upgrade\"");
            if (accept != ExpectedAccept(key)) throw new IOException("the server's Sec-WebSocket-Accept does not answer our key");
            if (extra != null) throw new IOException("the server chose a " + extra + " that was not offered");
        }

        internal static string ExpectedAccept(string key)
        {
            using (var sha1 = SHA1.Create())
                return Convert.ToBase64String(sha1.ComputeHash(Encoding.ASCII.GetBytes(key + k_AcceptSuffix)));
        }

        // The answer's status line and headers, without the blank line that ends them;
        // whatever came after it stays in the read buffer as the start of the frames.
        private async Task<string> ReadResponseHeadAsync(CancellationToken token)
        {
            while (true)
            {
                for (int i = 3; i < m_ReadEnd; i++)
                {
                    if (m_ReadBuffer[i - 3] == '\r' && m_ReadBuffer[i - 2] == '\n' && m_ReadBuffer[i - 1] == '\r' && m_ReadBuffer[i] == '\n')
                    {
                        m_ReadStart = i + 1;
                        return Encoding.ASCII.GetString(m_ReadBuffer, 0, i - 3);
                    }
                }
                if (m_ReadEnd >= k_MaxResponseHead) throw new IOException("the server's answer to the upgrade is too long");
                int n = await m_Stream.ReadAsync(m_ReadBuffer, m_ReadEnd, k_MaxResponseHead - m_ReadEnd, token).ConfigureAwait(false);
                if (n == 0) throw new IOException("the server closed the connection during the upgrade");
                m_ReadEnd += n;
            }
        }

        private async Task<LoopbackMessage> ReceiveMessageAsync(CancellationToken token)
        {
            var message = new MemoryStream();
            int messageOpcode = -1;
            var header = new byte[8];
            while (true)
            {
                if (!await ReadExactAsync(header, 0, 2, true, token).ConfigureAwait(false))
                    throw new IOException("the connection ended without a close");
                bool fin = (header[0] & 0x80) != 0;
                int opcode = header[0] & 0x0F;
                long length = header[1] & 0x7F;
                if ((header[0] & 0x70) != 0) throw await FailAsync(1002, "a frame with reserved bits set").ConfigureAwait(false);
                if ((header[1] & 0x80) != 0) throw await FailAsync(1002, "a masked frame from the server").ConfigureAwait(false);
                if (length >= 126)
                {
                    int size = length == 126 ? 2 : 8;
                    await ReadExactAsync(header, 0, size, false, token).ConfigureAwait(false);
                    length = 0;
                    for (int i = 0; i < size; i++) length = (length << 8) | header[i];
                    if (length < 0) throw await FailAsync(1002, "a frame length above 2^63").ConfigureAwait(false);
                }
                if (opcode >= 0x8)
                {
                    if (!fin) throw await FailAsync(1002, "a fragmented control frame").ConfigureAwait(false);
                    if (length > 125) throw await FailAsync(1002, "a control frame longer than 125 bytes").ConfigureAwait(false);
                    var payload = new byte[length];
                    await ReadExactAsync(payload, 0, payload.Length, false, token).ConfigureAwait(false);
                    if (opcode == 0x8) return await ClosedAsync(payload).ConfigureAwait(false);
                    if (opcode == 0x9)
                    {
                        if (!m_CloseSent) await SendFrameAsync(0xA, payload, token).ConfigureAwait(false);
                        continue;
                    }
                    if (opcode == 0xA) continue;
                    throw await FailAsync(1002, "an unknown opcode " + opcode).ConfigureAwait(false);
                }
                if (opcode == 0x0)
                {
                    if (messageOpcode < 0) throw await FailAsync(1002, "a continuation with no message to continue").ConfigureAwait(false);
                }
                else if (opcode == 0x1 || opcode == 0x2)
                {
                    if (messageOpcode >= 0) throw await FailAsync(1002, "a new message inside a fragmented one").ConfigureAwait(false);
                    messageOpcode = opcode;
                }
                else
                {
                    throw await FailAsync(1002, "an unknown opcode " + opcode).ConfigureAwait(false);
                }
                // Checked before anything is allocated for it: the declared length is the peer's word.
                if (length > m_MessageCap - message.Length)
                    throw await FailAsync(1009, "a message larger than " + m_MessageCap + " bytes").ConfigureAwait(false);
                int start = (int)message.Length;
                message.SetLength(start + length);
                await ReadExactAsync(message.GetBuffer(), start, (int)length, false, token).ConfigureAwait(false);
                if (!fin) continue;
                if (messageOpcode == 0x2) return LoopbackMessage.ForBinary(message.ToArray());
                string text;
                try
                {
                    // Decoded only once whole, so a character split across fragments stays intact.
                    text = s_StrictUtf8.GetString(message.GetBuffer(), 0, (int)message.Length);
                }
                catch (DecoderFallbackException)
                {
                    throw await FailAsync(1007, "a text message that is not UTF-8").ConfigureAwait(false);
                }
                return LoopbackMessage.ForText(text);
            }
        }

        // The peer's close: answered with the same status unless this side began it.
        private async Task<LoopbackMessage> ClosedAsync(byte[] payload)
        {
            if (payload.Length == 1) throw await FailAsync(1002, "a close frame with a one-byte body").ConfigureAwait(false);
            if (payload.Length > 2)
            {
                try { s_StrictUtf8.GetString(payload, 2, payload.Length - 2); }
                catch (DecoderFallbackException) { throw await FailAsync(1007, "a close reason that is not UTF-8").ConfigureAwait(false); }
            }
            m_CloseReceived = true;
            int status = payload.Length >= 2 ? (payload[0] << 8) | payload[1] : k_NoStatus;
            if (!m_CloseSent)
            {
                m_CloseSent = true;
                var echo = new byte[Math.Min(payload.Length, 2)];
                Array.Copy(payload, echo, echo.Length);
                await SendFrameAsync(0x8, echo, CancellationToken.None).ConfigureAwait(false);
            }
            return LoopbackMessage.ForClose(status);
        }

        // Sends the close a fault calls for and returns the exception to throw; a peer
        // that has gone already does not hide the fault behind a failed send.
        private async Task<Exception> FailAsync(int status, string fault)
        {
            var why = new IOException("the server sent " + fault);
            if (m_CloseSent || m_Aborted) return why;
            try
            {
                await CloseAsync(status, "", CancellationToken.None).ConfigureAwait(false);
            }
            catch (Exception e) when (e is IOException || e is ObjectDisposedException || e is SocketException)
            {
                return new IOException(why.Message + " (and the close could not be sent: " + e.Message + ")");
            }
            return why;
        }

        // Fills target[offset, offset + count); false when the connection ended before
        // the first byte and `endAllowed`, IOException when it ends anywhere else.
        private async Task<bool> ReadExactAsync(byte[] target, int offset, int count, bool endAllowed, CancellationToken token)
        {
            bool first = true;
            while (count > 0)
            {
                if (m_ReadStart == m_ReadEnd)
                {
                    m_ReadStart = 0;
                    m_ReadEnd = await m_Stream.ReadAsync(m_ReadBuffer, 0, m_ReadBuffer.Length, token).ConfigureAwait(false);
                    if (m_ReadEnd == 0)
                    {
                        if (first && endAllowed) return false;
                        throw new IOException("the connection ended in the middle of a frame");
                    }
                }
                int take = Math.Min(count, m_ReadEnd - m_ReadStart);
                Buffer.BlockCopy(m_ReadBuffer, m_ReadStart, target, offset, take);
                m_ReadStart += take;
                offset += take;
                count -= take;
                first = false;
            }
            return true;
        }

        // One whole frame, masked with a fresh key, written in one piece.
        private async Task SendFrameAsync(int opcode, byte[] payload, CancellationToken token)
        {
            int count = payload.Length;
            int lengthSize = count < 126 ? 0 : count <= 0xFFFF ? 2 : 8;
            var frame = new byte[2 + lengthSize + 4 + count];
            frame[0] = (byte)(0x80 | opcode);
            frame[1] = (byte)(0x80 | (lengthSize == 0 ? count : lengthSize == 2 ? 126 : 127));
            for (int i = 0; i < lengthSize; i++) frame[2 + i] = (byte)((long)count >> (8 * (lengthSize - 1 - i)));
            int at = 2 + lengthSize;
            s_Random.GetBytes(frame, at, 4);
            for (int i = 0; i < count; i++) frame[at + 4 + i] = (byte)(payload[i] ^ frame[at + (i & 3)]);
            await m_WriteLock.WaitAsync(token).ConfigureAwait(false);
            try
            {
                using (token.Register(Abort))
                    await m_Stream.WriteAsync(frame, 0, frame.Length, token).ConfigureAwait(false);
            }
            finally
            {
                m_WriteLock.Release();
            }
        }
    }
}
