using System;
using System.Globalization;

namespace Velmora.Tessaline
{
    // Settings values (texts or JSON numbers) to the types of parameters and members.
    // Always the invariant culture: a German editor would read "1,5" otherwise.
    public static class ValueConversion
    {
        // The plugin's own rule for boolean texts.
        public static bool Str2Bool(string text)
        {
            var t = text.ToLowerInvariant();
            return t == "yes" || t == "true" || t == "t" || t == "1";
        }

        // A settings value as the text the plugin would write for it.
        public static string AsText(object value)
        {
            if (value == null) return null;
            var s = value as string;
            if (s != null) return s;
            if (value is bool) return (bool)value ? "true" : "false";
            if (value is double) return ((double)value).ToString("R", CultureInfo.InvariantCulture);
            if (value is long) return ((long)value).ToString(CultureInfo.InvariantCulture);
            // Named in full: System.Numerics also has a Vector3, which Unity's profiles
            // make ambiguous beside UnityEngine's wherever both namespaces are used.
            if (value is System.Numerics.BigInteger) return ((System.Numerics.BigInteger)value).ToString(CultureInfo.InvariantCulture);
            return null;
        }

        public static bool CanConvertTo(Type type)
        {
            return type == typeof(string) || type == typeof(bool) || type == typeof(int) || type == typeof(long)
                || type == typeof(float) || type == typeof(double) || type == typeof(decimal) || type.IsEnum;
        }

        // Converts `value` to `target`; on failure `result` is null and `error` says why.
        // `roundWhole` rounds a fractional number for a whole-number target (a dial
        // stepping by 0.5 still drives an int), otherwise such a number is refused.
        public static bool TryConvert(object value, Type target, bool roundWhole, out object result, out string error)
        {
            result = null;
            error = null;
            var text = AsText(value);
            if (text == null)
            {
                error = value == null ? "no value is given" : "the value is neither a text nor a number";
                return false;
            }
            var inv = CultureInfo.InvariantCulture;
            if (target == typeof(string)) { result = text; return true; }
            if (target == typeof(bool)) { result = Str2Bool(text); return true; }
            if (target.IsEnum)
            {
                foreach (var name in Enum.GetNames(target))
                    if (string.Equals(name, text.Trim(), StringComparison.OrdinalIgnoreCase)) { result = Enum.Parse(target, name); return true; }
                error = "\"" + text + "\" is not a " + target.Name;
                return false;
            }
            if (target == typeof(int) || target == typeof(long))
            {
                long l;
                decimal d;
                if (long.TryParse(text.Trim(), NumberStyles.Integer, inv, out l)) { }
                else if (decimal.TryParse(text.Trim(), NumberStyles.Float, inv, out d) && (roundWhole || decimal.Truncate(d) == d))
                {
                    try { l = decimal.ToInt64(decimal.Round(d, MidpointRounding.AwayFromZero)); }
                    catch (OverflowException) { return Fail(text, target, out error); }
                }
                else return Fail(text, target, out error);
                if (target == typeof(int))
                {
                    if (l < int.MinValue || l > int.MaxValue) return Fail(text, target, out error);
                    result = (int)l;
                }
                else result = l;
                return true;
            }
            if (target == typeof(float) || target == typeof(double))
            {
                double d;
                if (!double.TryParse(text.Trim(), NumberStyles.Float, inv, out d)) return Fail(text, target, out error);
                if (target == typeof(float)) result = (float)d; else result = d;
                return true;
            }
            if (target == typeof(decimal))
            {
                decimal m;
                if (!decimal.TryParse(text.Trim(), NumberStyles.Float, inv, out m)) return Fail(text, target, out error);
                result = m;
                return true;
            }
            error = "a " + target.Name + " cannot be given from a settings value";
            return false;
        }

        // The "type" member of invoke-method: the value must read as that type first.
        public static bool TryReadAs(string typeName, object value, out string canonical, out string error)
        {
            canonical = null;
            object read;
            switch (typeName)
            {
                case "int":
                    // As strict as the plugin's own "int" step: "7.0" is no int.
                    long l;
                    var text = AsText(value);
                    if (text == null || !long.TryParse(text.Trim(), NumberStyles.Integer, CultureInfo.InvariantCulture, out l))
                    {
                        error = "\"" + text + "\" is not an int";
                        return false;
                    }
                    error = null;
                    canonical = l.ToString(CultureInfo.InvariantCulture);
                    return true;
                case "float":
                    if (!TryConvert(value, typeof(double), false, out read, out error)) return false;
                    canonical = AsText(value).Trim();
                    return true;
                case "bool":
                    if (!TryConvert(value, typeof(bool), false, out read, out error)) return false;
                    canonical = (bool)read ? "true" : "false";
                    return true;
                default:
                    error = "the value type \"" + typeName + "\" is none of int, float and bool";
                    return false;
            }
        }

        private static bool Fail(string text, Type target, out string error)
        {
            error = "\"" + text + "\" does not convert to " + target.Name;
            return false;
        }
    }
}
