using System;
using System.Collections.Generic;
using System.Reflection;
using UnityEditor.Compilation;
using UnityEditor.PackageManager;

namespace Velmora.Tessaline
{
    // What a key may reach by name: the public members of the project's own script
    // assemblies (sources under Assets/ or in embedded and local packages), and the
    // public instance members of Unity's component and asset types, without the ones
    // that call further methods by name. Everything else (the .NET base library,
    // processes, files, the network, assembly loading, non-public members, packages
    // from a registry, git or Unity itself, and Tessaline's own assemblies) is
    // refused, since any process on port 2245 could name it.
    public sealed class ReflectionReach
    {
        public const string Refusal = "is outside what Tessaline may reach";

        private static readonly HashSet<string> CallsByName = new HashSet<string>
        {
            "SendMessage", "SendMessageUpwards", "BroadcastMessage", "Invoke", "InvokeRepeating", "StartCoroutine",
        };

        private readonly HashSet<string> projectAssemblies_;
        private readonly HashSet<string> hidden_ = new HashSet<string>(StringComparer.Ordinal);
        private Dictionary<string, Type> types_;
        private List<Type> typeList_;

        public ReflectionReach(IEnumerable<string> projectAssemblyNames)
        {
            projectAssemblies_ = new HashSet<string>(projectAssemblyNames);
        }

        // The reach of the project as the compilation pipeline describes it now. Every
        // package's sources read "Packages/<name>/…", whatever its source, so the
        // path alone cannot tell an embedded package from a registry one: the
        // Package Manager's record of the package does.
        public static ReflectionReach OfProject()
        {
            var names = new List<string>();
            var own = typeof(ReflectionReach).Assembly.GetName().Name;
            foreach (var asm in CompilationPipeline.GetAssemblies())
                if (asm.name != own && IsProjectSource(asm.sourceFiles)) names.Add(asm.name);
            return new ReflectionReach(names);
        }

        private static bool IsProjectSource(string[] sourceFiles)
        {
            if (sourceFiles == null || sourceFiles.Length == 0) return false;
            var first = sourceFiles[0].Replace('\\', '/');
            if (first.StartsWith("Assets/", StringComparison.Ordinal)) return true;
            var package = PackageInfo.FindForAssetPath(first);
            return package != null && package.name != OwnPackage
                && (package.source == PackageSource.Embedded || package.source == PackageSource.Local);
        }

        public const string OwnPackage = "com.velmora.tessaline";

        public bool IsProjectType(Type type)
        {
            return type != null && projectAssemblies_.Contains(type.Assembly.GetName().Name);
        }

        // Public, and nested only in public types: a public class inside an internal
        // one is as closed to the project's other assemblies as the internal one.
        public static bool IsPublicAllTheWay(Type type)
        {
            if (type == null) return false;
            for (; type.IsNested; type = type.DeclaringType)
                if (!type.IsNestedPublic) return false;
            return type.IsPublic;
        }

        // Whether `fullName` names a project type that is not public all the way,
        // so that a key naming it is told it is refused rather than missing.
        public bool HidesProjectType(string fullName)
        {
            TypesByName();
            return fullName != null && hidden_.Contains(fullName);
        }

        public static bool IsUnityType(Type type)
        {
            if (type == null || !typeof(UnityEngine.Object).IsAssignableFrom(type)) return false;
            var ns = type.Namespace ?? "";
            return ns == "UnityEngine" || ns.StartsWith("UnityEngine.", StringComparison.Ordinal)
                || ns == "UnityEditor" || ns.StartsWith("UnityEditor.", StringComparison.Ordinal);
        }

        // The project's types that are public all the way out, found by their full
        // name ("A.B+C" also as "A.B.C"): gathered once per reach, so a press never
        // scans the types.
        public IEnumerable<Type> ProjectTypes() { TypesByName(); return typeList_; }

        public Type FindProjectType(string fullName)
        {
            Type t;
            return fullName != null && TypesByName().TryGetValue(fullName, out t) ? t : null;
        }

        private Dictionary<string, Type> TypesByName()
        {
            if (types_ != null) return types_;
            var found = new Dictionary<string, Type>(StringComparer.Ordinal);
            var list = new List<Type>();
            foreach (var asm in AppDomain.CurrentDomain.GetAssemblies())
            {
                if (!projectAssemblies_.Contains(asm.GetName().Name)) continue;
                Type[] types;
                try { types = asm.GetTypes(); }
                catch (ReflectionTypeLoadException e) { types = e.Types; }
                foreach (var t in types)
                {
                    if (t == null) continue;
                    var dotted = t.FullName.Replace('+', '.');
                    if (!IsPublicAllTheWay(t))
                    {
                        hidden_.Add(t.FullName);
                        hidden_.Add(dotted);
                        continue;
                    }
                    list.Add(t);
                    found[t.FullName] = t;
                    if (!found.ContainsKey(dotted)) found[dotted] = t;
                }
            }
            typeList_ = list;
            return types_ = found;
        }

        // Whether `member` may be used: static ones only from the project's types,
        // instance ones also from Unity's; either only from a type public all the way.
        public bool Allows(MemberInfo member)
        {
            bool isStatic, isPublic;
            if (!Describe(member, out isStatic, out isPublic) || !isPublic) return false;
            var owner = member.DeclaringType;
            if (!IsPublicAllTheWay(owner)) return false;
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
