using System;
using System.Collections.Generic;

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

        public void Connect() { Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Connected, Generation = ++Generation }); }
        public void Lose() { Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Lost, Generation = Generation, Text = "gone" }); }
        public void Deliver(string text) { Deliver(text, default(DateTime)); }

        public void Deliver(string text, DateTime received)
        {
            Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Generation = Generation, Text = text, Received = received });
        }
    }
}
