using System;
using System.Collections.Generic;

namespace Velmora.Tessaline
{
    // What the link's worker has received and the main thread has not yet taken,
    // bounded, so that an editor held up (a long import, a modal dialog) while
    // messages pour in keeps its memory. Past the bound the oldest key or dial
    // message goes first: a press is stale by the time a held-up editor gets to it
    // (the bridge drops those older than 3 s anyway), while the other messages (a
    // proof, a name list, the devices) are answers someone waits for; only when no
    // key message is left does the oldest of the others go. The connection's own
    // events (connected, lost) are never dropped. The first drop of a burst queues
    // one Dropped event behind what is queued; taken, it tells how many went in
    // the meantime, so the console gets one line per burst.
    // Thread-safety: any thread; one lock, held for a few steps.
    internal sealed class IncomingQueue
    {
        public const int DefaultMaxMessages = 4096;
        // UTF-16 units over all queued texts (128 MiB); the newest message is kept whatever its size.
        public const long DefaultMaxChars = 64L << 20;

        private struct Entry
        {
            public long Order;
            public LinkEvent Event;
        }

        private readonly object lock_ = new object();
        private readonly Queue<Entry> keys_ = new Queue<Entry>();
        private readonly Queue<Entry> others_ = new Queue<Entry>();
        private readonly Queue<Entry> events_ = new Queue<Entry>();
        private readonly int maxMessages_;
        private readonly long maxChars_;
        private long order_;
        private long chars_;
        private bool reportQueued_;
        private int keysDropped_;
        private int othersDropped_;

        public IncomingQueue() : this(DefaultMaxMessages, DefaultMaxChars) { }

        public IncomingQueue(int maxMessages, long maxChars)
        {
            maxMessages_ = Math.Max(1, maxMessages);
            maxChars_ = maxChars;
        }

        public void Enqueue(LinkEvent e)
        {
            // Outside the lock: a long text takes a while, and the main thread must not wait for it.
            bool key = e.Kind == LinkEventKind.Message && IsKeyMessage(e.Text);
            lock (lock_)
            {
                var entry = new Entry { Order = order_++, Event = e };
                if (e.Kind != LinkEventKind.Message)
                {
                    events_.Enqueue(entry);
                    return;
                }
                (key ? keys_ : others_).Enqueue(entry);
                chars_ += Chars(e);
                while (keys_.Count + others_.Count > maxMessages_ || chars_ > maxChars_ && keys_.Count + others_.Count > 1)
                {
                    Entry gone;
                    if (keys_.Count > 0)
                    {
                        gone = keys_.Dequeue();
                        ++keysDropped_;
                    }
                    else
                    {
                        gone = others_.Dequeue();
                        ++othersDropped_;
                    }
                    chars_ -= Chars(gone.Event);
                    if (!reportQueued_)
                    {
                        reportQueued_ = true;
                        events_.Enqueue(new Entry { Order = order_++, Event = new LinkEvent { Kind = LinkEventKind.Dropped, Generation = e.Generation } });
                    }
                }
            }
        }

        // The oldest event, in the order they were queued.
        public bool TryDequeue(out LinkEvent e)
        {
            lock (lock_)
            {
                var from = Older(Older(keys_, others_), events_);
                if (from == null)
                {
                    e = default(LinkEvent);
                    return false;
                }
                e = from.Dequeue().Event;
                if (e.Kind == LinkEventKind.Message) chars_ -= Chars(e);
                if (e.Kind == LinkEventKind.Dropped)
                {
                    e.KeysDropped = keysDropped_;
                    e.OthersDropped = othersDropped_;
                    keysDropped_ = othersDropped_ = 0;
                    reportQueued_ = false;
                }
                return true;
            }
        }

        private static Queue<Entry> Older(Queue<Entry> a, Queue<Entry> b)
        {
            if (a == null || a.Count == 0) return b != null && b.Count > 0 ? b : null;
            if (b == null || b.Count == 0) return a;
            return a.Peek().Order < b.Peek().Order ? a : b;
        }

        private static long Chars(LinkEvent e) { return e.Text == null ? 0 : e.Text.Length; }

        public static bool IsKeyMessage(string text)
        {
            var action = ActionOf(text);
            return action != null && ActionRunner.IsKind(action);
        }

        // The "action" of a message as the bridge reads it (the last one of the
        // outer object), found without reading the rest into values: this runs on
        // the worker for every message. Null when there is none, or the text is not
        // an object; such a text is no key message, and the bridge warns about it.
        public static string ActionOf(string text)
        {
            if (text == null) return null;
            int i = SkipSpace(text, 0);
            if (i >= text.Length || text[i] != '{') return null;
            string action = null;
            i = SkipSpace(text, i + 1);
            while (i < text.Length && text[i] == '"')
            {
                int nameEnd = ValueEnd(text, i);
                if (nameEnd < 0) return null;
                bool isAction = Text(text, i, nameEnd) == "action";
                i = SkipSpace(text, nameEnd);
                if (i >= text.Length || text[i] != ':') return null;
                i = SkipSpace(text, i + 1);
                int valueEnd = ValueEnd(text, i);
                if (valueEnd < 0) return null;
                if (isAction) action = Text(text, i, valueEnd);
                i = SkipSpace(text, valueEnd);
                if (i >= text.Length || text[i] != ',') break;
                i = SkipSpace(text, i + 1);
            }
            return action;
        }

        private static int SkipSpace(string s, int i)
        {
            while (i < s.Length && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
            return i;
        }

        // The index just after the value starting at i: a text, an object or array
        // (its nesting followed through texts), or a word or number; -1 when it does not end.
        private static int ValueEnd(string s, int i)
        {
            if (i >= s.Length) return -1;
            if (s[i] == '"')
            {
                for (int j = i + 1; j < s.Length; ++j)
                {
                    if (s[j] == '\\') ++j;
                    else if (s[j] == '"') return j + 1;
                }
                return -1;
            }
            if (s[i] == '{' || s[i] == '[')
            {
                int depth = 0;
                for (int j = i; j < s.Length; ++j)
                {
                    char c = s[j];
                    if (c == '"')
                    {
                        j = ValueEnd(s, j);
                        if (j < 0) return -1;
                        --j;
                    }
                    else if (c == '{' || c == '[') ++depth;
                    else if ((c == '}' || c == ']') && --depth == 0) return j + 1;
                }
                return -1;
            }
            int k = i;
            while (k < s.Length && s[k] != ',' && s[k] != '}' && s[k] != ']' && s[k] != ' ' && s[k] != '\t' && s[k] != '\n' && s[k] != '\r') ++k;
            return k > i ? k : -1;
        }

        // The text a JSON string literal stands for; null for any other value.
        private static string Text(string s, int start, int end)
        {
            if (s[start] != '"') return null;
            if (s.IndexOf('\\', start, end - start) < 0) return s.Substring(start + 1, end - start - 2);
            try { return Json.Parse(s.Substring(start, end - start)) as string; }
            catch (FormatException) { return null; }
        }
    }
}
