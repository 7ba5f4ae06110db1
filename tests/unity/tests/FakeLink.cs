using System;
using System.Collections.Generic;
using System.Net;

namespace Velmora.Tessaline.Tests
{
    // A link without sockets: the test plays the plugin.
    internal sealed class FakeLink : ILink
    {
        public readonly Queue<LinkEvent> Incoming = new Queue<LinkEvent>();
        public readonly List<string> Sent = new List<string>();
        public int Generation;

        public bool TryReceive(out LinkEvent e)
        {
            if (Incoming.Count == 0) { e = default(LinkEvent); return false; }
            e = Incoming.Dequeue();
            return true;
        }

        public void Send(string text) { Sent.Add(text); }

        // Each connection has a client port of its own, as a real one would.
        public IPEndPoint Local { get { return new IPEndPoint(IPAddress.Loopback, 50000 + Generation); } }
        public readonly IPEndPoint Remote = new IPEndPoint(IPAddress.Loopback, 2245);

        public void Connect()
        {
            ++Generation;
            Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Connected, Generation = Generation, LocalEndPoint = Local, RemoteEndPoint = Remote });
        }
        public void Lose() { Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Lost, Generation = Generation, Text = "gone" }); }
        public void Deliver(string text) { Deliver(text, default(DateTime)); }

        public void Deliver(string text, DateTime received)
        {
            Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Generation = Generation, Text = text, Received = received });
        }
    }
}
