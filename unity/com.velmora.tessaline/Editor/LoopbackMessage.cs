namespace Velmora.Tessaline
{
    // One whole message from LoopbackWebSocket.ReceiveAsync: a text, binary bytes, or
    // the peer's close (after which nothing more arrives).
    internal sealed class LoopbackMessage
    {
        public bool IsText { get; private set; }
        public bool IsClose { get; private set; }
        public string Text { get; private set; }   // a text message's content
        public byte[] Bytes { get; private set; }  // a binary message's content
        public int CloseStatus { get; private set; }  // 1005 when the close named none

        public static LoopbackMessage ForText(string text) { return new LoopbackMessage { IsText = true, Text = text }; }
        public static LoopbackMessage ForBinary(byte[] bytes) { return new LoopbackMessage { Bytes = bytes }; }
        public static LoopbackMessage ForClose(int status) { return new LoopbackMessage { IsClose = true, CloseStatus = status }; }
    }
}
