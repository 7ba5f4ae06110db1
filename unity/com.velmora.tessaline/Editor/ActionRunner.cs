using System;
using System.Collections.Generic;
using System.Reflection;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Does in the editor what each of the seven action kinds stands for. Whatever
    // cannot be done is an outcome saying why, and one warning naming the key.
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
            MemberPath path;
            if (MemberPath.Find(typeof(Transform), false, "localPosition.y", Reach, out path) == null && path.CanWrite)
                ValueConversion.TryConvert(settings["value"], path.ValueType, false, out value, out error);
            var call = typeof(ActionRunner).GetMethod("WarmCall", BindingFlags.NonPublic | BindingFlags.Static);
            call.Invoke(null, new object[] { new TessalineEvent("", Scripted, settings, 0) });
        }

        private static void WarmCall(TessalineEvent e) { }

        public static bool IsKind(string name) { return Array.IndexOf(Kinds, name) >= 0; }

        // The kinds as the Stream Deck app lists them, in the order of Kinds.
        private static readonly string[] KindNames =
        {
            "Invoke Method", "Set Field or Property", "Play Mode", "Pause Mode", "Execute Menu Item", "Dial Invoke", "Scripted Action",
        };

        // Runs one message. What cannot be done is also one console warning naming the
        // key as the user knows it.
        public PressOutcome Run(TessalineEvent e)
        {
            PressOutcome outcome;
            try
            {
                outcome = RunKind(e) ?? PressOutcome.Done;
            }
            catch (TargetInvocationException ex)
            {
                var inner = ex.InnerException ?? ex;
                outcome = PressOutcome.Failed(FieldOf(e.Kind), "it threw " + inner.GetType().Name + ": " + inner.Message);
            }
            if (!outcome.Ok) Debug.LogWarning(Warning(e, outcome.Reason));
            return outcome;
        }

        public static string Warning(TessalineEvent e, string reason)
        {
            return "Tessaline: " + Describe(e) + ": " + reason;
        }

        // The key as the user set it up: "Set Field or Property Light.intensity on
        // Directional Light", "Execute Menu Item Assets/Refresh", "Invoke Method Gauge.Reset".
        public static string Describe(TessalineEvent e)
        {
            int i = Array.IndexOf(Kinds, e.Kind);
            var kind = i < 0 ? (e.Kind ?? "") : KindNames[i];
            string what = null;
            switch (e.Kind)
            {
                case ExecuteMenu: what = e.GetString("menu"); break;
                case Scripted: what = e.GetString("handler"); break;
                case InvokeMethod:
                case DialInvoke: what = Named(e, "method"); break;
                case SetFieldProperty: what = Named(e, "member"); break;
            }
            return string.IsNullOrEmpty(what) ? kind : kind + " " + what;
        }

        // "Component.member on Object", or for a static one "Type.Member" (and
        // "Type.member.part" when the last name is one of a struct's parts).
        private static string Named(TessalineEvent e, string memberKey)
        {
            var name = e.GetString(memberKey) ?? "";
            var target = e.GetString("target");
            if (string.IsNullOrEmpty(target))
            {
                var names = name.Split('.');
                int shown = memberKey == "member" && names.Length >= 4 && MemberPath.IsPartName(names[names.Length - 1]) ? 3 : 2;
                return names.Length <= shown ? name : string.Join(".", names, names.Length - shown, shown);
            }
            var component = e.GetString("component") ?? "";
            var owned = component.Length > 0 && name.Length > 0 ? component + "." + name : component + name;
            return owned.Length > 0 ? owned + " on " + target : "on " + target;
        }

        // The setting a failure inside the named code concerns.
        private static string FieldOf(string kind)
        {
            switch (kind)
            {
                case InvokeMethod:
                case DialInvoke: return "method";
                case SetFieldProperty: return "member";
                case ExecuteMenu: return "menu";
                case Scripted: return "handler";
                default: return "";
            }
        }

        private PressOutcome RunKind(TessalineEvent e)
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
                    return PressOutcome.Failed("", "\"" + e.Kind + "\" is no kind of key this editor knows");
            }
        }

        private static PressOutcome RunMenu(TessalineEvent e)
        {
            // A press carries state 0, a turn its tick count.
            if (e.State != 0 && !Json.Truthy(Setting(e, "dial"))) return null;
            var menu = e.GetString("menu");
            if (string.IsNullOrEmpty(menu)) return PressOutcome.Failed("menu", "no menu item is given");
            if (!EditorApplication.ExecuteMenuItem(menu)) return PressOutcome.Failed("menu", "no menu item \"" + menu + "\", or it is disabled now");
            return null;
        }

        // ---- methods

        private PressOutcome CallMethod(TessalineEvent e, bool dial)
        {
            object instance;
            Type type;
            string name;
            var failed = ResolveOwner(e, "method", out instance, out type, out name);
            if (failed != null) return failed;

            var flags = BindingFlags.Public | BindingFlags.NonPublic | (instance == null ? BindingFlags.Static : BindingFlags.Instance);
            var named = new List<MethodInfo>();
            foreach (var m in type.GetMethods(flags | BindingFlags.FlattenHierarchy))
                if (m.Name == name) named.Add(m);
            if (named.Count == 0) return PressOutcome.Failed("method", type.Name + " has no method \"" + name + "\"");
            var allowed = named.FindAll(Reach.Allows);
            if (allowed.Count == 0) return PressOutcome.Failed("method", "the method " + type.FullName + "." + name + " " + ReflectionReach.Refusal);
            var reach = Reach;
            var callable = allowed.FindAll(m => KeyMethods.Offers(reach, m));
            if (callable.Count == 0 && allowed.TrueForAll(KeyMethods.IsEveryObjects))
                return PressOutcome.Failed("method", "\"" + name + "\" is a method every object has, not one Tessaline calls");

            // dial-invoke: a turn (state 2 or 3) passes the new value; a press passes
            // the event, or else the value the dial shows.
            bool turn = dial && e.State >= 2;
            var chosen = KeyMethods.First(callable, ShapeOrder(dial, turn, e.Has("value")));
            if (chosen == null)
            {
                if (dial && !turn) return null;  // a press on a dial whose method takes nothing is no error
                return PressOutcome.Failed("method", "the method \"" + name + "\" has no form Tessaline can call (no parameter, or one string, int, long, float, double, decimal, bool, enum or TessalineEvent)");
            }
            object[] args = null;
            var shape = ShapeOf(chosen);
            if (shape == MethodShape.Event) args = new object[] { e };
            else if (shape == MethodShape.Value)
            {
                object arg;
                failed = Argument(e, chosen.GetParameters()[0].ParameterType, dial, out arg);
                if (failed != null) return failed;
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
            if (dial && !turn) return new[] { MethodShape.Event, MethodShape.Value };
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

        private static PressOutcome Argument(TessalineEvent e, Type parameter, bool dial, out object arg)
        {
            arg = null;
            object value = Setting(e, "value");
            if (value == null) return PressOutcome.Failed("value", "no value is given");
            string error;
            var type = dial ? null : e.GetString("type");
            if (!string.IsNullOrEmpty(type))
            {
                if (type != "int" && type != "float" && type != "bool")
                    return PressOutcome.Failed("value", "the value type \"" + type + "\" is none of int, float and bool");
                string canonical;
                if (!ValueConversion.TryReadAs(type, value, out canonical, out error)) return PressOutcome.Failed("value", "the value " + error);
                value = canonical;
            }
            if (!ValueConversion.TryConvert(value, parameter, dial, out arg, out error)) return PressOutcome.Failed("value", "the value " + error);
            return null;
        }

        // ---- fields and properties

        // The member a set-field-property key (or a dial-invoke key's "member") names,
        // on its owner; null, or why not.
        internal PressOutcome FindMember(TessalineEvent e, out object instance, out Type type, out MemberPath path)
        {
            path = null;
            string name;
            var failed = ResolveOwner(e, "member", out instance, out type, out name);
            return failed ?? MemberPath.Find(type, instance == null, name, Reach, out path);
        }

        private PressOutcome SetMember(TessalineEvent e)
        {
            object instance;
            Type type;
            MemberPath path;
            var failed = FindMember(e, out instance, out type, out path);
            if (failed != null) return failed;
            if (!path.CanWrite) return PressOutcome.Failed("member", "\"" + path.Name + "\" cannot be set");

            object value;
            var memberType = path.ValueType;
            if (!e.Has("value"))
            {
                if (memberType != typeof(bool)) return PressOutcome.Failed("value", "no value is given");
                if (!path.CanRead) return PressOutcome.Failed("member", "\"" + path.Name + "\" cannot be read to toggle it");
                value = !(bool)path.Read(instance);
            }
            else
            {
                string error;
                if (!ValueConversion.CanConvertTo(memberType))
                {
                    var parts = MemberPath.PartsOf(memberType);
                    return PressOutcome.Failed("member", "a " + memberType.Name + " cannot be given from a value"
                        + (parts == null ? "" : "; name one of its parts (" + path.Name + "." + parts[0] + ")"));
                }
                if (!ValueConversion.TryConvert(Setting(e, "value"), memberType, false, out value, out error)) return PressOutcome.Failed("value", "the value " + error);
            }

            var unityObject = instance as UnityEngine.Object;
            var undoName = "Tessaline: set " + type.Name + "." + path.Name;
            undo_.Begin(e, undoName);
            if (unityObject != null) Undo.RecordObject(unityObject, undoName);
            path.Write(instance, value);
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
        // static member written "Namespace.Type.Member" of a project type (for a
        // member also "Namespace.Type.member.part").
        private PressOutcome ResolveOwner(TessalineEvent e, string memberKey, out object instance, out Type type, out string name)
        {
            instance = null;
            type = null;
            name = e.GetString(memberKey);
            bool method = memberKey == "method";
            if (string.IsNullOrEmpty(name)) return PressOutcome.Failed(memberKey, "no " + (method ? "method" : "field or property") + " is given");
            var target = e.GetString("target");
            if (!string.IsNullOrEmpty(target))
            {
                var component = e.GetString("component");
                if (string.IsNullOrEmpty(component)) return PressOutcome.Failed("component", "no component is given for \"" + target + "\"");
                var go = SceneObjects.Find(target);
                if (go == null) return PressOutcome.Failed("target", "no object \"" + target + "\" in the loaded scenes");
                var c = FindComponent(go, component);
                if (c == null) return PressOutcome.Failed("component", "\"" + target + "\" has no component \"" + component + "\"");
                instance = c;
                type = c.GetType();
                return null;
            }
            int dot = name.LastIndexOf('.');
            if (dot <= 0 || dot == name.Length - 1)
                return PressOutcome.Failed(memberKey, "\"" + name + "\" names no static " + (method ? "method" : "member") + ": write Namespace.Type."
                    + (method ? "Method" : "Member") + ", or choose an object and a component");
            var typeName = name.Substring(0, dot);
            var memberName = name.Substring(dot + 1);
            type = Reach.FindProjectType(typeName);
            if (type == null && !method)
            {
                // "Namespace.Type.member.part"
                int before = typeName.LastIndexOf('.');
                var owner = before <= 0 ? null : Reach.FindProjectType(typeName.Substring(0, before));
                if (owner != null)
                {
                    type = owner;
                    typeName = typeName.Substring(0, before);
                    memberName = name.Substring(before + 1);
                }
            }
            if (type != null)
            {
                name = memberName;
                return null;
            }
            return PressOutcome.Failed(memberKey, ExistsAnywhere(typeName) || Reach.HidesProjectType(typeName)
                ? "the type " + typeName + " " + ReflectionReach.Refusal
                : "no type " + typeName + " in the project's scripts");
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

        private PressOutcome RunHandlers(TessalineEvent e)
        {
            var name = e.GetString("handler");
            if (string.IsNullOrEmpty(name)) return PressOutcome.Failed("handler", "no handler is given");
            List<MethodInfo> list;
            if (!Handlers.TryGetValue(name, out list)) return PressOutcome.Failed("handler", "no static method marked [TessalineAction(\"" + name + "\")]");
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
            return problem == null ? null : PressOutcome.Failed("handler", problem);
        }
    }
}
