using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Numerics;
using System.Text;

namespace Velmora.Tessaline
{
    // The JSON both links carry, as plain values: objects are Dictionary<string, object>
    // (a member given twice keeps its last value, as the plugin reads it), arrays
    // List<object>, numbers long, BigInteger or double, and true, false, null and
    // texts as such. Numbers follow Python's reader, as the plugin does: an integer
    // beyond 64 bits stays exact (a BigInteger, written back digit for digit) up to
    // Python's 4300 digits, and a longer one is refused; a float beyond double's range
    // is an infinity of its sign (1e400, -1e400).
    // Unity's own JsonUtility needs fixed types; the settings of a key are open.
    public static class Json
    {
        public static object Parse(string text)
        {
            if (text == null) throw new FormatException("no text");
            var r = new Reader(text);
            r.SkipSpace();
            var value = r.ReadValue(0);
            r.SkipSpace();
            if (r.Pos != text.Length) throw r.Error("text after the value");
            return value;
        }

        public static string Write(object value)
        {
            var sb = new StringBuilder();
            WriteValue(sb, value);
            return sb.ToString();
        }

        // The plugin's truth of a value: all but null, false, 0, "", [] and {}.
        public static bool Truthy(object value)
        {
            if (value == null) return false;
            if (value is bool) return (bool)value;
            if (value is long) return (long)value != 0;
            if (value is double) return (double)value != 0;
            if (value is BigInteger) return !((BigInteger)value).IsZero;
            var s = value as string;
            if (s != null) return s.Length > 0;
            var c = value as ICollection;
            if (c != null) return c.Count > 0;
            return true;
        }

        private static void WriteValue(StringBuilder sb, object value)
        {
            if (value == null) { sb.Append("null"); return; }
            var s = value as string;
            if (s != null) { WriteString(sb, s); return; }
            if (value is bool) { sb.Append((bool)value ? "true" : "false"); return; }
            if (value is int || value is long || value is short || value is byte || value is uint)
            {
                sb.Append(Convert.ToInt64(value, CultureInfo.InvariantCulture).ToString(CultureInfo.InvariantCulture));
                return;
            }
            if (value is double || value is float)
            {
                double d = Convert.ToDouble(value, CultureInfo.InvariantCulture);
                if (double.IsNaN(d) || double.IsInfinity(d)) { sb.Append("null"); return; }
                sb.Append(d.ToString("R", CultureInfo.InvariantCulture));
                return;
            }
            if (value is decimal) { sb.Append(((decimal)value).ToString(CultureInfo.InvariantCulture)); return; }
            if (value is BigInteger) { sb.Append(((BigInteger)value).ToString(CultureInfo.InvariantCulture)); return; }
            var dict = value as IDictionary<string, object>;
            if (dict != null)
            {
                sb.Append('{');
                bool first = true;
                foreach (var kv in dict)
                {
                    if (!first) sb.Append(", ");
                    first = false;
                    WriteString(sb, kv.Key);
                    sb.Append(": ");
                    WriteValue(sb, kv.Value);
                }
                sb.Append('}');
                return;
            }
            var list = value as IEnumerable;
            if (list != null)
            {
                sb.Append('[');
                bool first = true;
                foreach (var item in list)
                {
                    if (!first) sb.Append(", ");
                    first = false;
                    WriteValue(sb, item);
                }
                sb.Append(']');
                return;
            }
            WriteString(sb, Convert.ToString(value, CultureInfo.InvariantCulture));
        }

        private static void WriteString(StringBuilder sb, string s)
        {
            sb.Append('"');
            foreach (char c in s)
            {
                switch (c)
                {
                    case '"': sb.Append("\\\""); break;
                    case '\\': sb.Append("\\\\"); break;
                    case '\n': sb.Append("\\n"); break;
                    case '\r': sb.Append("\\r"); break;
                    case '\t': sb.Append("\\t"); break;
                    default:
                        if (c < 0x20 || c > 0x7e) sb.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
                        else sb.Append(c);
                        break;
                }
            }
            sb.Append('"');
        }

        private sealed class Reader
        {
            private const int MaxDepth = 512;
            // Python's limit on the digits of an integer text (sys.get_int_max_str_digits()).
            public const int MaxIntegerDigits = 4300;
            private readonly string s_;
            public int Pos;

            public Reader(string s) { s_ = s; }

            public FormatException Error(string what)
            {
                return new FormatException(what + " at offset " + Pos.ToString(CultureInfo.InvariantCulture));
            }

            public void SkipSpace()
            {
                while (Pos < s_.Length && (s_[Pos] == ' ' || s_[Pos] == '\t' || s_[Pos] == '\n' || s_[Pos] == '\r')) ++Pos;
            }

            public object ReadValue(int depth)
            {
                if (depth > MaxDepth) throw Error("nesting too deep");
                if (Pos >= s_.Length) throw Error("unexpected end");
                char c = s_[Pos];
                if (c == '{') return ReadObject(depth);
                if (c == '[') return ReadArray(depth);
                if (c == '"') return ReadString();
                if (Word("true")) return true;
                if (Word("false")) return false;
                if (Word("null")) return null;
                if (Word("NaN")) return double.NaN;
                if (Word("Infinity")) return double.PositiveInfinity;
                if (Word("-Infinity")) return double.NegativeInfinity;
                return ReadNumber();
            }

            private bool Word(string w)
            {
                if (string.CompareOrdinal(s_, Pos, w, 0, w.Length) != 0) return false;
                Pos += w.Length;
                return true;
            }

            private Dictionary<string, object> ReadObject(int depth)
            {
                var obj = new Dictionary<string, object>();
                ++Pos;
                SkipSpace();
                if (Pos < s_.Length && s_[Pos] == '}') { ++Pos; return obj; }
                while (true)
                {
                    SkipSpace();
                    if (Pos >= s_.Length || s_[Pos] != '"') throw Error("expected a member name");
                    var name = ReadString();
                    SkipSpace();
                    if (Pos >= s_.Length || s_[Pos] != ':') throw Error("expected ':'");
                    ++Pos;
                    SkipSpace();
                    obj[name] = ReadValue(depth + 1);
                    SkipSpace();
                    if (Pos >= s_.Length) throw Error("unexpected end");
                    if (s_[Pos] == ',') { ++Pos; continue; }
                    if (s_[Pos] == '}') { ++Pos; return obj; }
                    throw Error("expected ',' or '}'");
                }
            }

            private List<object> ReadArray(int depth)
            {
                var list = new List<object>();
                ++Pos;
                SkipSpace();
                if (Pos < s_.Length && s_[Pos] == ']') { ++Pos; return list; }
                while (true)
                {
                    SkipSpace();
                    list.Add(ReadValue(depth + 1));
                    SkipSpace();
                    if (Pos >= s_.Length) throw Error("unexpected end");
                    if (s_[Pos] == ',') { ++Pos; continue; }
                    if (s_[Pos] == ']') { ++Pos; return list; }
                    throw Error("expected ',' or ']'");
                }
            }

            private string ReadString()
            {
                ++Pos;
                var sb = new StringBuilder();
                while (true)
                {
                    if (Pos >= s_.Length) throw Error("unterminated text");
                    char c = s_[Pos++];
                    if (c == '"') return sb.ToString();
                    if (c < 0x20) throw Error("control character in text");
                    if (c != '\\') { sb.Append(c); continue; }
                    if (Pos >= s_.Length) throw Error("unterminated escape");
                    char e = s_[Pos++];
                    switch (e)
                    {
                        case '"': sb.Append('"'); break;
                        case '\\': sb.Append('\\'); break;
                        case '/': sb.Append('/'); break;
                        case 'b': sb.Append('\b'); break;
                        case 'f': sb.Append('\f'); break;
                        case 'n': sb.Append('\n'); break;
                        case 'r': sb.Append('\r'); break;
                        case 't': sb.Append('\t'); break;
                        case 'u':
                            int code;
                            if (Pos + 4 > s_.Length || !int.TryParse(s_.Substring(Pos, 4), NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out code))
                                throw Error("bad \\u escape");
                            sb.Append((char)code);
                            Pos += 4;
                            break;
                        default: throw Error("bad escape");
                    }
                }
            }

            private object ReadNumber()
            {
                int start = Pos;
                if (Pos < s_.Length && s_[Pos] == '-') ++Pos;
                int digits = Pos;
                while (Pos < s_.Length && char.IsDigit(s_[Pos]) && s_[Pos] < 128) ++Pos;
                if (Pos == digits) throw Error("unexpected character");
                bool integral = true;
                if (Pos < s_.Length && s_[Pos] == '.')
                {
                    integral = false;
                    ++Pos;
                    int frac = Pos;
                    while (Pos < s_.Length && s_[Pos] >= '0' && s_[Pos] <= '9') ++Pos;
                    if (Pos == frac) throw Error("digits expected after '.'");
                }
                if (Pos < s_.Length && (s_[Pos] == 'e' || s_[Pos] == 'E'))
                {
                    integral = false;
                    ++Pos;
                    if (Pos < s_.Length && (s_[Pos] == '+' || s_[Pos] == '-')) ++Pos;
                    int exp = Pos;
                    while (Pos < s_.Length && s_[Pos] >= '0' && s_[Pos] <= '9') ++Pos;
                    if (Pos == exp) throw Error("digits expected in the exponent");
                }
                var text = s_.Substring(start, Pos - start);
                if (integral)
                {
                    long l;
                    if (long.TryParse(text, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out l)) return l;
                    if (Pos - digits > MaxIntegerDigits)
                        throw Error("an integer of " + (Pos - digits).ToString(CultureInfo.InvariantCulture) + " digits, more than the "
                                    + MaxIntegerDigits.ToString(CultureInfo.InvariantCulture) + " Python reads");
                    return ReadBigInteger(text);
                }
                double d;
                // The text has a number's shape by now, so only a magnitude beyond
                // double's range fails (Mono's parser refuses it, .NET's gives infinity).
                if (double.TryParse(text, NumberStyles.Float, CultureInfo.InvariantCulture, out d)) return d;
                return text[0] == '-' ? double.NegativeInfinity : double.PositiveInfinity;
            }

            private static readonly BigInteger Chunk = BigInteger.Pow(10, 18);

            // Eighteen digits at a time: Mono's BigInteger.Parse takes about ten times
            // as long, and this runs on the editor's main thread.
            private static BigInteger ReadBigInteger(string text)
            {
                int i = text[0] == '-' ? 1 : 0;
                int first = (text.Length - i) % 18;
                if (first == 0) first = 18;
                var value = BigInteger.Zero;
                for (int n = first; i < text.Length; i += n, n = 18)
                {
                    long part = 0;
                    for (int j = i; j < i + n; ++j) part = part * 10 + (text[j] - '0');
                    value = value * (n == 18 ? Chunk : BigInteger.Pow(10, n)) + part;
                }
                return text[0] == '-' ? -value : value;
            }
        }
    }
}
