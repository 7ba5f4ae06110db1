using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Answers the property inspectors' requests for names ("list-names"): scene
    // object paths, the components of an object, their settable members (and the
    // parts of their vectors, colours and rectangles) and callable
    // methods (with their types), the [TessalineAction] handlers, the menu items and
    // the selected object. Every list holds only what the action runner would accept.
    // Thread-safety: main thread only.
    internal sealed class NameLists
    {
        // Far more than an inspector shows (it filters as the user types), and still a small message.
        public const int Limit = 2000;

        // Unity's own items worth offering beside the declared ones.
        public static readonly string[] CommonMenuItems =
        {
            "Assets/Refresh", "Edit/Play", "Edit/Pause", "Edit/Step", "Edit/Undo", "Edit/Redo",
            "Edit/Duplicate", "Edit/Delete", "Edit/Frame Selected", "Edit/Select All",
            "File/Save", "File/Save Project", "File/Build Settings...", "GameObject/Create Empty",
            "Window/General/Console", "Window/General/Inspector", "Window/General/Hierarchy",
        };

        private readonly ActionRunner runner_;
        private readonly string editor_;

        // Named after the project, as Unity's own title bar and Hub name it: the
        // editor's working folder is the project's.
        public NameLists(ActionRunner runner) : this(runner, Path.GetFileName(Directory.GetCurrentDirectory().TrimEnd('/', '\\'))) { }

        public NameLists(ActionRunner runner, string editor)
        {
            runner_ = runner;
            editor_ = editor;
        }

        // The "namesListed" text for one request, or null (with a warning) for a malformed one.
        public string Answer(string context, Dictionary<string, object> request)
        {
            object list, serial;
            if (context == null || request == null || !request.TryGetValue("list", out list) || !(list is string))
            {
                Debug.LogWarning("Tessaline: dropped a name-list request without a text context and a \"list\"");
                return null;
            }
            request.TryGetValue("serial", out serial);
            List<object> details;
            var names = List((string)list, Text(request, "target"), Text(request, "component"), Text(request, "kind"), out details);
            if (names == null)
            {
                Debug.LogWarning("Tessaline: dropped a request for the unknown name list \"" + list + "\"");
                return null;
            }
            if (names.Count > Limit) names.RemoveRange(Limit, names.Count - Limit);
            if (details != null && details.Count > Limit) details.RemoveRange(Limit, details.Count - Limit);
            var payload = new Dictionary<string, object> { { "list", list }, { "serial", serial }, { "names", names } };
            if (details != null) payload["details"] = details;
            if (!string.IsNullOrEmpty(editor_)) payload["editor"] = editor_;
            return Protocol.EditorMessage(Protocol.NamesListed, context, payload);
        }

        public List<string> List(string list, string target, string component)
        {
            List<object> details;
            return List(list, target, component, null, out details);
        }

        // The names of one list; for members and methods also `details`, entry i
        // describing names[i] ({"type"}, or {"returns", "parameter"}), else null.
        public List<string> List(string list, string target, string component, string kind, out List<object> details)
        {
            details = null;
            switch (list)
            {
                case "objects": return SceneObjects.AllPaths(Limit);
                case "components": return Components(target);
                case "members": return Members(target, component, false, kind, out details);
                case "methods": return Members(target, component, true, kind, out details);
                case "handlers": return Sorted(runner_.Handlers.Keys);
                case "menus": return Menus();
                case "selection": return Selected();
                default: return null;
            }
        }

        // The object shown in the Inspector, when a key can name it by its path: not a
        // prefab asset, nor an object of a prefab being edited, nor one whose path
        // leads to another object of the same name first.
        private static List<string> Selected()
        {
            var names = new List<string>();
            var go = Selection.activeGameObject;
            if (go == null) return names;
            var path = SceneObjects.PathOf(go);
            if (SceneObjects.Find(path) == go) names.Add(path);
            return names;
        }

        private List<string> Components(string target)
        {
            var names = new List<string>();
            var go = string.IsNullOrEmpty(target) ? null : SceneObjects.Find(target);
            if (go == null) return names;
            foreach (var c in go.GetComponents(typeof(Component)))
            {
                if (c == null) continue;
                var t = c.GetType();
                if (!runner_.Reach.IsProjectType(t) && !ReflectionReach.IsUnityType(t) || !ReflectionReach.IsPublicAllTheWay(t)) continue;
                if (!names.Contains(t.Name)) names.Add(t.Name);
            }
            return names;
        }

        // With an object and a component: that component's members by their own name.
        // Without: the project's static members, written Namespace.Type.Member.
        private List<string> Members(string target, string component, bool methods, string kind, out List<object> details)
        {
            var found = new Dictionary<string, object>();
            if (!string.IsNullOrEmpty(target))
            {
                var go = SceneObjects.Find(target);
                var c = go == null || string.IsNullOrEmpty(component) ? null : ActionRunner.FindComponent(go, component);
                if (c != null) AddMembers(c.GetType(), BindingFlags.Instance, methods, kind, null, found);
            }
            else
            {
                foreach (var t in runner_.Reach.ProjectTypes())
                {
                    AddMembers(t, BindingFlags.Static | BindingFlags.DeclaredOnly, methods, kind, t.FullName.Replace('+', '.') + ".", found);
                    if (found.Count >= Limit) break;
                }
            }
            var names = Sorted(found.Keys);
            details = names.ConvertAll(n => found[n]);
            return names;
        }

        private void AddMembers(Type type, BindingFlags scope, bool methods, string kind, string prefix, Dictionary<string, object> found)
        {
            var flags = BindingFlags.Public | scope;
            if (methods)
            {
                AddMethods(type.GetMethods(flags), kind, prefix, found);
                return;
            }
            foreach (var f in type.GetFields(flags)) AddMember(f, f.FieldType, prefix, found);
            foreach (var p in type.GetProperties(flags)) AddMember(p, p.PropertyType, prefix, found);
        }

        // A member of a struct type as the paths into its parts ("localPosition.x").
        private void AddMember(MemberInfo m, Type type, string prefix, Dictionary<string, object> found)
        {
            if (!runner_.Reach.Allows(m) || found.ContainsKey(prefix + m.Name)) return;
            if (ActionRunner.IsSettable(m))
            {
                found[prefix + m.Name] = new Dictionary<string, object> { { "type", TypeName(type) } };
                return;
            }
            var parts = MemberPath.SettableParts(m);
            if (parts == null) return;
            foreach (var part in parts)
                found[prefix + m.Name + "." + part] = new Dictionary<string, object> { { "type", "float" } };
        }

        // One entry a name, described by the overload a key of this kind calls by it
        // when it gives no value: a dial's turn passes one, a key's press none.
        private void AddMethods(MethodInfo[] all, string kind, string prefix, Dictionary<string, object> found)
        {
            var byName = new Dictionary<string, List<MethodInfo>>();
            foreach (var m in all)
            {
                if (!KeyMethods.Offers(runner_.Reach, m)) continue;
                List<MethodInfo> same;
                if (!byName.TryGetValue(m.Name, out same)) byName[m.Name] = same = new List<MethodInfo>();
                same.Add(m);
            }
            bool dial = kind == ActionRunner.DialInvoke;
            var order = ActionRunner.ShapeOrder(dial, dial, false);
            foreach (var pair in byName)
            {
                if (found.ContainsKey(prefix + pair.Key)) continue;
                var m = KeyMethods.First(pair.Value, order);
                var detail = new Dictionary<string, object> { { "returns", TypeName(m.ReturnType) } };
                var ps = m.GetParameters();
                if (ps.Length == 1) detail["parameter"] = TypeName(ps[0].ParameterType);
                found[prefix + pair.Key] = detail;
            }
        }

        // As Unity's UnityEvent picker writes a type: C#'s keyword for the four types
        // it knows, the bare type name otherwise; and "void" for no result.
        public static string TypeName(Type t)
        {
            if (t == typeof(void)) return "void";
            if (t == typeof(int)) return "int";
            if (t == typeof(float)) return "float";
            if (t == typeof(string)) return "string";
            if (t == typeof(bool)) return "bool";
            return t.Name;
        }

        private static List<string> Menus()
        {
            var names = new List<string>(CommonMenuItems);
            foreach (var m in TypeCache.GetMethodsWithAttribute<MenuItem>())
                foreach (MenuItem a in m.GetCustomAttributes(typeof(MenuItem), false))
                {
                    // CONTEXT/ items belong to an inspector's menu, internal: ones are hidden from every menu.
                    if (a.validate || a.menuItem == null || a.menuItem.StartsWith("CONTEXT/", StringComparison.Ordinal)
                        || a.menuItem.StartsWith("internal:", StringComparison.Ordinal)) continue;
                    Add(names, WithoutShortcut(a.menuItem));
                }
            return Sorted(names);
        }

        // "Tools/Build %#b" -> "Tools/Build": ExecuteMenuItem takes the path alone.
        public static string WithoutShortcut(string item)
        {
            int space = item.LastIndexOf(' ');
            if (space < 0 || space == item.Length - 1) return item;
            char c = item[space + 1];
            return c == '%' || c == '#' || c == '&' || c == '_' ? item.Substring(0, space) : item;
        }

        private static void Add(List<string> names, string name)
        {
            if (!names.Contains(name)) names.Add(name);
        }

        private static List<string> Sorted(IEnumerable<string> items)
        {
            var list = new List<string>(items);
            list.Sort(StringComparer.Ordinal);
            return list;
        }

        private static string Text(Dictionary<string, object> request, string name)
        {
            object v;
            return request.TryGetValue(name, out v) ? v as string : null;
        }
    }
}
