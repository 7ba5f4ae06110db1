using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;

namespace Velmora.Tessaline
{
    // The current value of the member a key names, as its "value" setting writes it.
    // Thread-safety: main thread only.
    internal static class MemberValues
    {
        // False with a reason when the settings name nothing readable in reach.
        public static bool TryRead(ActionRunner runner, string kind, IDictionary<string, object> settings,
                                   out string value, out string type, out string reason)
        {
            value = type = null;
            var e = new TessalineEvent(null, kind, settings, 0);
            var name = e.GetString("member");
            var target = e.GetString("target");
            if (kind != ActionRunner.SetFieldProperty && kind != ActionRunner.DialInvoke || string.IsNullOrEmpty(name) || string.IsNullOrEmpty(target))
            {
                reason = "the key names no member of an object";
                return false;
            }
            var go = SceneObjects.Find(target);
            var c = go == null ? null : ActionRunner.FindComponent(go, e.GetString("component") ?? "");
            if (c == null)
            {
                reason = "no such object or component";
                return false;
            }
            var flags = BindingFlags.Public | BindingFlags.Instance;
            var f = c.GetType().GetField(name, flags);
            var p = f == null ? c.GetType().GetProperty(name, flags) : null;
            if (f == null && (p == null || p.GetGetMethod() == null) || !runner.Reach.Allows(f != null ? (MemberInfo)f : p))
            {
                reason = "no readable member \"" + name + "\"";
                return false;
            }
            object read;
            try { read = f != null ? f.GetValue(c) : p.GetValue(c, null); }
            catch (TargetInvocationException ex)
            {
                reason = "reading threw " + (ex.InnerException ?? ex).GetType().Name;
                return false;
            }
            var t = f != null ? f.FieldType : p.PropertyType;
            reason = null;
            if (t == typeof(bool)) { value = (bool)read ? "True" : "False"; type = "bool"; }
            else if (t == typeof(int)) { value = ((int)read).ToString(CultureInfo.InvariantCulture); type = "int"; }
            else if (t == typeof(float)) { value = ((float)read).ToString("R", CultureInfo.InvariantCulture); type = "float"; }
            else if (t == typeof(double)) { value = ((double)read).ToString("R", CultureInfo.InvariantCulture); type = "float"; }
            else if (t == typeof(string)) { value = (string)read ?? ""; type = "text"; }
            else
            {
                reason = "a " + t.Name + " is no value a key shows";
                return false;
            }
            return true;
        }
    }
}
