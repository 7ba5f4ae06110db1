using System;
using System.Collections.Generic;
using System.Reflection;
using UnityEditor.Compilation;

namespace Velmora.Tessaline
{
    // What a key may reach by name: the public members of the project's own script
    // assemblies (sources under Assets/ or in embedded and local packages), and the
    // public instance members of Unity's component and asset types, without the ones
    // that call further methods by name. Everything else (the .NET base library,
    // processes, files, the network, assembly loading, non-public members, packages
    // from the registry) is refused, since any process on port 2245 could name it.
    public sealed class ReflectionReach
    {
        public const string Refusal = "is outside what Tessaline may reach";

        private static readonly HashSet<string> CallsByName = new HashSet<string>
        {
            "SendMessage", "SendMessageUpwards", "BroadcastMessage", "Invoke", "InvokeRepeating", "StartCoroutine",
        };

        private readonly HashSet<string> projectAssemblies_;

        public ReflectionReach(IEnumerable<string> projectAssemblyNames)
        {
            projectAssemblies_ = new HashSet<string>(projectAssemblyNames);
        }

        // The reach of the project as the compilation pipeline describes it now.
        public static ReflectionReach OfProject()
        {
            var names = new List<string>();
            foreach (var asm in CompilationPipeline.GetAssemblies())
            {
                foreach (var file in asm.sourceFiles)
                {
                    var f = file.Replace('\\', '/');
                    if (f.StartsWith("Assets/", StringComparison.Ordinal) || f.StartsWith("Packages/", StringComparison.Ordinal))
                    {
                        names.Add(asm.name);
                        break;
                    }
                }
            }
            return new ReflectionReach(names);
        }

        public bool IsProjectType(Type type)
        {
            return type != null && projectAssemblies_.Contains(type.Assembly.GetName().Name);
        }

        public static bool IsUnityType(Type type)
        {
            if (type == null || !typeof(UnityEngine.Object).IsAssignableFrom(type)) return false;
            var ns = type.Namespace ?? "";
            return ns == "UnityEngine" || ns.StartsWith("UnityEngine.", StringComparison.Ordinal)
                || ns == "UnityEditor" || ns.StartsWith("UnityEditor.", StringComparison.Ordinal);
        }

        // The project's public types, found by their full name.
        public IEnumerable<Type> ProjectTypes()
        {
            foreach (var asm in AppDomain.CurrentDomain.GetAssemblies())
            {
                if (!projectAssemblies_.Contains(asm.GetName().Name)) continue;
                Type[] types;
                try { types = asm.GetTypes(); }
                catch (ReflectionTypeLoadException e) { types = e.Types; }
                foreach (var t in types)
                    if (t != null && t.IsPublic || t != null && t.IsNestedPublic) yield return t;
            }
        }

        public Type FindProjectType(string fullName)
        {
            foreach (var t in ProjectTypes())
                if (t.FullName == fullName || t.FullName.Replace('+', '.') == fullName) return t;
            return null;
        }

        // Whether `member` may be used: static ones only from the project's types,
        // instance ones also from Unity's.
        public bool Allows(MemberInfo member)
        {
            bool isStatic, isPublic;
            if (!Describe(member, out isStatic, out isPublic) || !isPublic) return false;
            var owner = member.DeclaringType;
            if (IsProjectType(owner)) return true;
            return !isStatic && IsUnityType(owner) && !CallsByName.Contains(member.Name);
        }

        private static bool Describe(MemberInfo member, out bool isStatic, out bool isPublic)
        {
            isStatic = isPublic = false;
            var m = member as MethodInfo;
            if (m != null)
            {
                if (m.IsSpecialName || m.IsGenericMethodDefinition) return false;
                isStatic = m.IsStatic; isPublic = m.IsPublic;
                return true;
            }
            var f = member as FieldInfo;
            if (f != null) { isStatic = f.IsStatic; isPublic = f.IsPublic; return true; }
            var p = member as PropertyInfo;
            if (p != null)
            {
                var get = p.GetGetMethod(false);
                var set = p.GetSetMethod(false);
                var any = get ?? set;
                if (any == null || p.GetIndexParameters().Length > 0) return false;
                isStatic = any.IsStatic; isPublic = true;
                return true;
            }
            return false;
        }
    }
}
