using System.Collections.Generic;
using System.Globalization;

namespace Velmora.Tessaline
{
    // One key or dial message from the plugin: what a [TessalineAction] handler, a
    // method taking this type, and StreamDeck.KeyMessageReceived see.
    public sealed class TessalineEvent
    {
        public TessalineEvent(string context, string kind, IDictionary<string, object> settings, int state)
        {
            Context = context;
            Kind = kind;
            Settings = settings ?? new Dictionary<string, object>();
            State = state;
        }

        // The Stream Deck context of the key or dial.
        public string Context { get; private set; }
        // The action's short name: "invoke-method", "scripted", ...
        public string Kind { get; private set; }
        // The action's settings as the plugin sent them (texts, long, BigInteger beyond 64 bits, double, bool, lists, dictionaries).
        public IDictionary<string, object> Settings { get; private set; }
        // The state the plugin sent (see the editor protocol for each kind).
        public int State { get; private set; }

        public bool Has(string name) { return Settings.ContainsKey(name) && Settings[name] != null; }

        public string GetString(string name, string fallback = null)
        {
            object v;
            return Settings.TryGetValue(name, out v) && v != null ? (ValueConversion.AsText(v) ?? fallback) : fallback;
        }

        public int GetInt(string name, int fallback = 0)
        {
            object v;
            return Settings.TryGetValue(name, out v) && ValueConversion.TryConvert(v, typeof(int), true, out v, out _) ? (int)v : fallback;
        }

        public float GetFloat(string name, float fallback = 0f)
        {
            object v;
            return Settings.TryGetValue(name, out v) && ValueConversion.TryConvert(v, typeof(float), false, out v, out _) ? (float)v : fallback;
        }

        public bool GetBool(string name, bool fallback = false)
        {
            object v;
            if (!Settings.TryGetValue(name, out v) || v == null) return fallback;
            if (v is bool) return (bool)v;
            var text = ValueConversion.AsText(v);
            return text == null ? fallback : ValueConversion.Str2Bool(text);
        }

        public override string ToString()
        {
            return Kind + " " + Context + " state " + State.ToString(CultureInfo.InvariantCulture);
        }
    }
}
