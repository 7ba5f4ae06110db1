using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;

namespace Velmora.Tessaline
{
    // The current value of the member a key names, as the text its "value" setting
    // holds, so that a dial steps from what the scene holds. Reads only what a
    // press of that key could set.
    // Thread-safety: main thread only.
    internal static class MemberValues
    {
        // False with a reason when the settings name nothing readable in reach.
        public static bool TryRead(ActionRunner runner, string kind, IDictionary<string, object> settings,
                                   out string value, out string type, out string reason)
        {
            value = type = null;
            if (kind != ActionRunner.SetFieldProperty && kind != ActionRunner.DialInvoke)
            {
                reason = "a key of kind \"" + kind + "\" names no member";
                return false;
            }
            var e = new TessalineEvent(null, kind, settings, 0);
            if (kind == ActionRunner.DialInvoke && !e.Has("member"))
            {
                reason = "the dial names no member to read";
                return false;
            }
            object instance;
            Type owner;
            MemberPath path;
            var failed = runner.FindMember(e, out instance, out owner, out path);
            if (failed != null)
            {
                reason = failed.Reason;
                return false;
            }
            if (!path.CanRead)
            {
                reason = "\"" + path.Name + "\" cannot be read";
                return false;
            }
            object read;
            try
            {
                read = path.Read(instance);
            }
            catch (TargetInvocationException ex)
            {
                var inner = ex.InnerException ?? ex;
                reason = "reading \"" + path.Name + "\" threw " + inner.GetType().Name + ": " + inner.Message;
                return false;
            }
            return TryWrite(read, path.ValueType, out value, out type, out reason);
        }

        // `read` as the plugin writes a value: "0.75", "3", "True", or the text itself.
        public static bool TryWrite(object read, Type memberType, out string value, out string type, out string reason)
        {
            value = type = reason = null;
            var inv = CultureInfo.InvariantCulture;
            if (memberType == typeof(bool)) { value = (bool)read ? "True" : "False"; type = "bool"; }
            else if (memberType == typeof(int)) { value = ((int)read).ToString(inv); type = "int"; }
            else if (memberType == typeof(long)) { value = ((long)read).ToString(inv); type = "int"; }
            else if (memberType == typeof(float)) { value = ((float)read).ToString("R", inv); type = "float"; }
            else if (memberType == typeof(double)) { value = ((double)read).ToString("R", inv); type = "float"; }
            else if (memberType == typeof(decimal)) { value = ((decimal)read).ToString(inv); type = "float"; }
            else if (memberType == typeof(string)) { value = (string)read ?? ""; type = "text"; }
            else if (memberType.IsEnum) { value = read.ToString(); type = "text"; }
            else
            {
                reason = "a " + memberType.Name + " is no value a key shows";
                return false;
            }
            return true;
        }
    }
}
