using System;
using System.Collections.Generic;
using System.Reflection;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Does in the editor what each of the seven action kinds stands for. Whatever
    // cannot be done is one warning naming the key's context, the kind and why.
    // Thread-safety: main thread only.
    internal sealed class ActionRunner
    {
        public const string PlayMode = "play-mode", PauseMode = "pause-mode", ExecuteMenu = "execute-menu",
            InvokeMethod = "invoke-method", SetFieldProperty = "set-field-property", DialInvoke = "dial-invoke",
            Scripted = "scripted";

        public static readonly string[] Kinds = { InvokeMethod, SetFieldProperty, PlayMode, PauseMode, ExecuteMenu, DialInvoke, Scripted };

        private readonly Func<ReflectionReach> reach_;
        private readonly PressUndo undo_;
        private ReflectionReach reachCache_;
        private Dictionary<string, List<MethodInfo>> handlers_;

        public ActionRunner(Func<ReflectionReach> reach) : this(reach, () => DateTime.UtcNow) { }

        public ActionRunner(Func<ReflectionReach> reach, Func<DateTime> now)
        {
            reach_ = reach;
            undo_ = new PressUndo(now);
        }

        public ReflectionReach Reach { get { return reachCache_ ?? (reachCache_ = reach_()); } }

        // Does the scans a press needs (the reach, the project's types, the handlers)
        // ahead of the first press after a reload, and walks a press's path once
        // without doing anything (the reader, a conversion, a scene lookup, a call by
        // reflection), so that the first message waits less for that code to be
        // compiled.
        public void Warm()
        {
            Reach.FindProjectType("");
            var h = Handlers;
            var settings = (Dictionary<string, object>)((Dictionary<string, object>)Json.Parse(
                "{\"action\": \"scripted\", \"context\": \"\", \"settings\": {\"value\": \"1.5\", \"n\": [1E+1, true, null]}, \"state\": 0}"))["settings"];
            object value;
            string error;
            ValueConversion.TryConvert(settings["value"], typeof(float), false, out value, out error);
            SceneObjects.Find("");
            var call = typeof(ActionRunner).GetMethod("WarmCall", BindingFlags.NonPublic | BindingFlags.Static);
            call.Invoke(null, new object[] { new TessalineEvent("", Scripted, settings, 0) });
        }

        private static void WarmCall(TessalineEvent e) { }

        public static bool IsKind(string name) { return Array.IndexOf(Kinds, name) >= 0; }

        // Runs one message; returns the warning it gave, or null.
        public string Run(TessalineEvent e)
        {
            string problem;
            try
            {
                problem = RunKind(e);
            }
            catch (TargetInvocationException ex)
            {
                var inner = ex.InnerException ?? ex;
                problem = "it threw " + inner.GetType().Name + ": " + inner.Message;
            }
            if (problem != null) Debug.LogWarning(Warning(e, problem));
            return problem;
        }

        private static readonly string[] KindNames =
            { "Invoke Method", "Set Field or Property", "Play Mode", "Pause Mode", "Execute Menu Item", "Dial Invoke", "Scripted Action" };

        // The key as the user set it up: "Set Field or Property Light.intensity on Directional Light".
        public static string Describe(TessalineEvent e)
        {
            int i = Array.IndexOf(Kinds, e.Kind);
            var kind = i < 0 ? (e.Kind ?? "") : KindNames[i];
            var what = e.GetString("menu") ?? e.GetString("handler") ?? e.GetString("method") ?? e.GetString("member");
            var target = e.GetString("target");
            if (!string.IsNullOrEmpty(target)) what = (e.GetString("component") ?? "") + "." + what + " on " + target;
            return string.IsNullOrEmpty(what) ? kind : kind + " " + what;
        }

        public static string Warning(TessalineEvent e, string problem)
        {
            return "Tessaline: key " + e.Context + " (" + e.Kind + "): " + problem;
        }

        private string RunKind(TessalineEvent e)
        {
            switch (e.Kind)
            {
                case PlayMode:
                    // Not !isPlaying: a second press while the switch is under way must not undo the first.
                    EditorApplication.isPlaying = !EditorApplication.isPlayingOrWillChangePlaymode;
                    return null;
                case PauseMode:
                    EditorApplication.isPaused = !EditorApplication.isPaused;
                    return null;
                case ExecuteMenu:
                    return RunMenu(e);
                case InvokeMethod:
                    return CallMethod(e, false);
                case DialInvoke:
                    return CallMethod(e, true);
                case SetFieldProperty:
                    return SetMember(e);
                case Scripted:
                    return RunHandlers(e);
                default:
                    return "unknown kind";
            }
        }

        private static string RunMenu(TessalineEvent e)
        {
            // A press carries state 0, a turn its tick count.
            if (e.State != 0 && !Json.Truthy(Setting(e, "dial"))) return null;
            var menu = e.GetString("menu");
            if (string.IsNullOrEmpty(menu)) return "no menu item is given (settings \"menu\")";
            if (!EditorApplication.ExecuteMenuItem(menu)) return "there is no menu item \"" + menu + "\", or it is disabled now";
            return null;
        }

        // ---- methods

        private string CallMethod(TessalineEvent e, bool dial)
        {
            object instance;
            Type type;
            string name;
            var problem = ResolveOwner(e, "method", out instance, out type, out name);
            if (problem != null) return problem;

            var flags = BindingFlags.Public | BindingFlags.NonPublic | (instance == null ? BindingFlags.Static : BindingFlags.Instance);
            var named = new List<MethodInfo>();
            foreach (var m in type.GetMethods(flags | BindingFlags.FlattenHierarchy))
                if (m.Name == name) named.Add(m);
            if (named.Count == 0) return "there is no method \"" + name + "\" on " + type.FullName;
            var allowed = named.FindAll(Reach.Allows);
            if (allowed.Count == 0) return "the method " + type.FullName + "." + name + " " + ReflectionReach.Refusal;
            var reach = Reach;
            var callable = allowed.FindAll(m => KeyMethods.Offers(reach, m));
            if (callable.Count == 0 && allowed.TrueForAll(KeyMethods.IsEveryObjects))
                return "\"" + name + "\" is a method every object has, not one Tessaline calls";

            // dial-invoke: a turn (state 2 or 3) passes the new value; a press only
            // reaches a method that takes the event.
            bool turn = dial && e.State >= 2;
            var chosen = KeyMethods.First(callable, ShapeOrder(dial, turn, e.Has("value")));
            if (chosen == null)
            {
                if (dial && !turn) return null;  // a press with no event-taking method is no error
                return "the method \"" + name + "\" has no form Tessaline can call (no parameter, or one string, int, long, float, double, decimal, bool, enum or TessalineEvent)";
            }
            object[] args = null;
            var shape = ShapeOf(chosen);
            if (shape == MethodShape.Event) args = new object[] { e };
            else if (shape == MethodShape.Value)
            {
                object arg;
                problem = Argument(e, chosen.GetParameters()[0].ParameterType, dial, out arg);
                if (problem != null) return problem;
                args = new[] { arg };
            }
            undo_.Begin(e, "Tessaline: " + chosen.DeclaringType.Name + "." + chosen.Name);
            chosen.Invoke(instance, args);
            return null;
        }

        internal enum MethodShape { Bare, Event, Value, Other }

        // The forms of a method tried in turn for one message, the first found wins.
        internal static MethodShape[] ShapeOrder(bool dial, bool turn, bool hasValue)
        {
            if (dial && !turn) return new[] { MethodShape.Event };
            if (dial || hasValue) return new[] { MethodShape.Value, MethodShape.Event, MethodShape.Bare };
            return new[] { MethodShape.Bare, MethodShape.Event, MethodShape.Value };
        }

        internal static MethodShape ShapeOf(MethodInfo m)
        {
            var ps = m.GetParameters();
            if (ps.Length == 0) return MethodShape.Bare;
            if (ps.Length != 1 || ps[0].IsOut || ps[0].ParameterType.IsByRef) return MethodShape.Other;
            if (ps[0].ParameterType == typeof(TessalineEvent)) return MethodShape.Event;
            return ValueConversion.CanConvertTo(ps[0].ParameterType) ? MethodShape.Value : MethodShape.Other;
        }

        private static string Argument(TessalineEvent e, Type parameter, bool dial, out object arg)
        {
            arg = null;
            object value = Setting(e, "value");
            string error;
            var type = dial ? null : e.GetString("type");
            if (!string.IsNullOrEmpty(type))
            {
                string canonical;
                if (!ValueConversion.TryReadAs(type, value, out canonical, out error)) return "the value " + error;
                value = canonical;
            }
            if (!ValueConversion.TryConvert(value, parameter, dial, out arg, out error)) return "the value " + error;
            return null;
        }

        // ---- fields and properties

        private string SetMember(TessalineEvent e)
        {
            object instance;
            Type type;
            string name;
            var problem = ResolveOwner(e, "member", out instance, out type, out name);
            if (problem != null) return problem;

            var flags = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.FlattenHierarchy
                        | (instance == null ? BindingFlags.Static : BindingFlags.Instance);
            MemberInfo member = null;
            foreach (var m in type.GetMember(name, MemberTypes.Field | MemberTypes.Property, flags))
            {
                if (member == null || Reach.Allows(m) && !Reach.Allows(member)) member = m;
            }
            if (member == null) return "there is no field or property \"" + name + "\" on " + type.FullName;
            if (!Reach.Allows(member)) return "the member " + type.FullName + "." + name + " " + ReflectionReach.Refusal;

            var field = member as FieldInfo;
            var property = member as PropertyInfo;
            Type memberType = field != null ? field.FieldType : property.PropertyType;
            if (field != null && (field.IsInitOnly || field.IsLiteral) || property != null && property.GetSetMethod(false) == null)
                return "\"" + name + "\" cannot be set";

            object value;
            if (!e.Has("value"))
            {
                if (memberType != typeof(bool)) return "no value is given (settings \"value\")";
                if (property != null && property.GetGetMethod(false) == null) return "\"" + name + "\" cannot be read to toggle it";
                value = !(bool)(field != null ? field.GetValue(instance) : property.GetValue(instance, null));
            }
            else
            {
                string error;
                if (!ValueConversion.CanConvertTo(memberType)) return "a " + memberType.Name + " cannot be given from a settings value";
                if (!ValueConversion.TryConvert(Setting(e, "value"), memberType, false, out value, out error)) return "the value " + error;
            }

            var unityObject = instance as UnityEngine.Object;
            var undoName = "Tessaline: set " + type.Name + "." + name;
            undo_.Begin(e, undoName);
            if (unityObject != null) Undo.RecordObject(unityObject, undoName);
            if (field != null) field.SetValue(instance, value);
            else property.SetValue(instance, value, null);
            if (unityObject != null)
            {
                PressUndo.Recorded(unityObject);
                EditorUtility.SetDirty(unityObject);
            }
            return null;
        }

        public static bool IsSettable(MemberInfo m)
        {
            var f = m as FieldInfo;
            if (f != null) return !f.IsInitOnly && !f.IsLiteral && ValueConversion.CanConvertTo(f.FieldType);
            var p = m as PropertyInfo;
            return p != null && p.GetSetMethod(false) != null && p.GetIndexParameters().Length == 0 && ValueConversion.CanConvertTo(p.PropertyType);
        }

        // ---- what a name refers to

        // With "target" and "component": that component of that object. Without: a
        // static member written "Namespace.Type.Member" of a project type.
        private string ResolveOwner(TessalineEvent e, string memberKey, out object instance, out Type type, out string name)
        {
            instance = null;
            type = null;
            name = e.GetString(memberKey);
            if (string.IsNullOrEmpty(name)) return "no " + (memberKey == "method" ? "method" : "field or property") + " is given (settings \"" + memberKey + "\")";
            var target = e.GetString("target");
            if (!string.IsNullOrEmpty(target))
            {
                var component = e.GetString("component");
                if (string.IsNullOrEmpty(component)) return "no component is given for \"" + target + "\" (settings \"component\")";
                var go = SceneObjects.Find(target);
                if (go == null) return "there is no object \"" + target + "\" in the loaded scenes";
                var c = FindComponent(go, component);
                if (c == null) return "\"" + target + "\" has no component \"" + component + "\"";
                instance = c;
                type = c.GetType();
                return null;
            }
            int dot = name.LastIndexOf('.');
            if (dot <= 0 || dot == name.Length - 1) return "\"" + name + "\" names no static member (write Namespace.Type." + (memberKey == "method" ? "Method" : "Member") + ", or give \"target\" and \"component\")";
            var typeName = name.Substring(0, dot);
            name = name.Substring(dot + 1);
            type = Reach.FindProjectType(typeName);
            if (type != null) return null;
            return ExistsAnywhere(typeName)
                ? "the type " + typeName + " " + ReflectionReach.Refusal
                : "there is no type " + typeName + " in the project's scripts";
        }

        public static Component FindComponent(GameObject go, string name)
        {
            foreach (var c in go.GetComponents(typeof(Component)))
            {
                if (c == null) continue;  // a missing script
                var t = c.GetType();
                if (t.Name == name || t.FullName == name) return c;
            }
            return null;
        }

        private static bool ExistsAnywhere(string fullName)
        {
            foreach (var asm in AppDomain.CurrentDomain.GetAssemblies())
                if (asm.GetType(fullName, false) != null) return true;
            return false;
        }

        private static object Setting(TessalineEvent e, string name)
        {
            object v;
            return e.Settings.TryGetValue(name, out v) ? v : null;
        }

        // ---- scripted

        public Dictionary<string, List<MethodInfo>> Handlers
        {
            get
            {
                if (handlers_ != null) return handlers_;
                handlers_ = new Dictionary<string, List<MethodInfo>>();
                foreach (var m in TypeCache.GetMethodsWithAttribute<TessalineActionAttribute>())
                {
                    if (!m.IsStatic) continue;
                    foreach (TessalineActionAttribute a in m.GetCustomAttributes(typeof(TessalineActionAttribute), false))
                    {
                        List<MethodInfo> list;
                        if (!handlers_.TryGetValue(a.Name, out list)) handlers_[a.Name] = list = new List<MethodInfo>();
                        list.Add(m);
                    }
                }
                return handlers_;
            }
        }

        private string RunHandlers(TessalineEvent e)
        {
            var name = e.GetString("handler");
            if (string.IsNullOrEmpty(name)) return "no handler is given (settings \"handler\")";
            List<MethodInfo> list;
            if (!Handlers.TryGetValue(name, out list)) return "there is no static method marked [TessalineAction(\"" + name + "\")]";
            undo_.Begin(e, "Tessaline: " + name);
            string problem = null;
            foreach (var m in list)
            {
                var shape = ShapeOf(m);
                if (shape != MethodShape.Bare && shape != MethodShape.Event)
                {
                    problem = "the handler " + m.DeclaringType.FullName + "." + m.Name + " must take no parameter or one TessalineEvent";
                    continue;
                }
                try
                {
                    m.Invoke(null, shape == MethodShape.Bare ? null : new object[] { e });
                }
                catch (TargetInvocationException ex)
                {
                    // One failing handler does not keep the others from their event.
                    var inner = ex.InnerException ?? ex;
                    problem = "the handler " + m.DeclaringType.FullName + "." + m.Name + " threw " + inner.GetType().Name + ": " + inner.Message;
                }
            }
            return problem;
        }
    }
}
