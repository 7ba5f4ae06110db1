using System;
using System.Collections.Generic;

namespace Velmora.Tessaline
{
    // The members the plugin's keys name ("key-settings", until "key-gone"), read
    // at most four times a second and reported only when their value changed, so
    // that a dial steps from what the scene holds after an undo, the inspector or a
    // script changed it. Only members some key names are read.
    // Thread-safety: main thread only.
    internal sealed class MemberWatch
    {
        public static readonly TimeSpan Interval = TimeSpan.FromMilliseconds(250);
        // Far above the keys of any set of devices; a plugin sending more is not ours.
        public const int MaxKeys = 512;

        public delegate bool Reader(string kind, IDictionary<string, object> settings, out string value, out string type);

        private sealed class Watched
        {
            public string Kind;
            public IDictionary<string, object> Settings;
            public string Value, Type;  // as last reported; null: report the next value read
        }

        private readonly Dictionary<string, Watched> keys_ = new Dictionary<string, Watched>();
        private DateTime lastLook_ = DateTime.MinValue;

        public int Count { get { return keys_.Count; } }

        // A key appeared or its settings changed: its value is reported at the next look.
        public bool Set(string context, string kind, IDictionary<string, object> settings)
        {
            if (!keys_.ContainsKey(context) && keys_.Count >= MaxKeys) return false;
            keys_[context] = new Watched { Kind = kind, Settings = settings };
            return true;
        }

        public void Remove(string context) { keys_.Remove(context); }

        public void Clear() { keys_.Clear(); }

        // Reads the watched members when a look is due; `mayReport` says for which
        // keys this editor speaks now (one it may not is reported afresh once it may).
        public void Look(DateTime now, Func<IDictionary<string, object>, bool> mayReport, Reader read, Action<string, string, string> report)
        {
            if (keys_.Count == 0 || now - lastLook_ < Interval) return;
            lastLook_ = now;
            foreach (var pair in keys_)
            {
                var w = pair.Value;
                if (!mayReport(w.Settings))
                {
                    w.Value = w.Type = null;
                    continue;
                }
                string value, type;
                if (!read(w.Kind, w.Settings, out value, out type)) continue;
                if (value == w.Value && type == w.Type) continue;
                w.Value = value;
                w.Type = type;
                report(pair.Key, value, type);
            }
        }
    }
}
