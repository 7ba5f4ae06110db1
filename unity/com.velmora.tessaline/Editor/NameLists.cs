using System;
using System.Collections.Generic;
using System.Reflection;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Answers the property inspectors' requests for names ("list-names"): scene
    // object paths, the components of an object, their settable members and callable
    // methods, the [TessalineAction] handlers and the menu items. Every list holds
    // only what the action runner would accept.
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

        public NameLists(ActionRunner runner) { runner_ = runner; }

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
            var names = List((string)list, Text(request, "target"), Text(request, "component"));
            if (names == null)
            {
                Debug.LogWarning("Tessaline: dropped a request for the unknown name list \"" + list + "\"");
                return null;
            }
            if (names.Count > Limit) names.RemoveRange(Limit, names.Count - Limit);
            var payload = new Dictionary<string, object> { { "list", list }, { "serial", serial }, { "names", names } };
            return Protocol.EditorMessage("namesListed", context, payload);
        }

        public List<string> List(string list, string target, string component)
        {
            switch (list)
            {
                case "objects": return SceneObjects.AllPaths(Limit);
                case "components": return Components(target);
                case "members": return Members(target, component, false);
                case "methods": return Members(target, component, true);
                case "handlers": return Sorted(runner_.Handlers.Keys);
                case "menus": return Menus();
                default: return null;
            }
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
                if (!runner_.Reach.IsProjectType(t) && !ReflectionReach.IsUnityType(t)) continue;
                if (!names.Contains(t.Name)) names.Add(t.Name);
            }
            return names;
        }

        // With an object and a component: that component's members by their own name.
        // Without: the project's static members, written Namespace.Type.Member.
        private List<string> Members(string target, string component, bool methods)
        {
            var names = new List<string>();
            if (!string.IsNullOrEmpty(target))
            {
                var go = SceneObjects.Find(target);
                var c = go == null || string.IsNullOrEmpty(component) ? null : ActionRunner.FindComponent(go, component);
                if (c == null) return names;
                AddMembers(c.GetType(), BindingFlags.Instance, methods, null, names);
                return Sorted(names);
            }
            foreach (var t in runner_.Reach.ProjectTypes())
            {
                AddMembers(t, BindingFlags.Static | BindingFlags.DeclaredOnly, methods, t.FullName.Replace('+', '.') + ".", names);
                if (names.Count >= Limit) break;
            }
            return Sorted(names);
        }

        private void AddMembers(Type type, BindingFlags scope, bool methods, string prefix, List<string> names)
        {
            var flags = BindingFlags.Public | scope;
            if (methods)
            {
                foreach (var m in type.GetMethods(flags))
                    if (runner_.Reach.Allows(m) && ActionRunner.IsCallable(m)) Add(names, prefix + m.Name);
                return;
            }
            foreach (var f in type.GetFields(flags))
                if (runner_.Reach.Allows(f) && ActionRunner.IsSettable(f)) Add(names, prefix + f.Name);
            foreach (var p in type.GetProperties(flags))
                if (runner_.Reach.Allows(p) && ActionRunner.IsSettable(p)) Add(names, prefix + p.Name);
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
