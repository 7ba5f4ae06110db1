using System;
using System.Collections.Generic;
using System.Reflection;
using UnityEngine;

namespace Velmora.Tessaline
{
    // A field or property a key names, or one part of a struct one
    // ("localPosition.y", "color.r"). A part is read from a copy of the struct and
    // written back whole: a struct member returns a copy, so setting the part alone
    // would change nothing.
    internal sealed class MemberPath
    {
        // The structs whose parts a key may name, all of them floats. No Quaternion:
        // its x, y, z, w are no angles anyone would dial; Transform's
        // localEulerAngles and eulerAngles are its angles, as Unity's Inspector shows.
        private static readonly Dictionary<Type, string[]> StructParts = new Dictionary<Type, string[]>
        {
            { typeof(Vector2), new[] { "x", "y" } },
            { typeof(Vector3), new[] { "x", "y", "z" } },
            { typeof(Vector4), new[] { "x", "y", "z", "w" } },
            { typeof(Color), new[] { "r", "g", "b", "a" } },
            { typeof(Rect), new[] { "x", "y", "width", "height" } },
        };

        private readonly MemberInfo member_;
        private readonly MemberInfo part_;

        private MemberPath(MemberInfo member, MemberInfo part)
        {
            member_ = member;
            part_ = part;
        }

        // "localPosition.y", as the key names it.
        public string Name { get { return part_ == null ? member_.Name : member_.Name + "." + part_.Name; } }

        public Type ValueType { get { return TypeOf(part_ ?? member_); } }

        public bool CanRead { get { return Readable(member_) && (part_ == null || Readable(part_)); } }

        // A part needs the whole struct read first.
        public bool CanWrite { get { return Writable(member_) && (part_ == null || Readable(member_) && Writable(part_)); } }

        public object Read(object instance)
        {
            var whole = Get(member_, instance);
            return part_ == null ? whole : Get(part_, whole);
        }

        public void Write(object instance, object value)
        {
            if (part_ == null)
            {
                Set(member_, instance, value);
                return;
            }
            var whole = Get(member_, instance);  // a boxed copy, changed in place below
            Set(part_, whole, value);
            Set(member_, instance, whole);
        }

        // The parts a key may name on a member of this type, or null.
        public static string[] PartsOf(Type type)
        {
            string[] parts;
            return StructParts.TryGetValue(type, out parts) ? parts : null;
        }

        public static bool IsPartName(string name)
        {
            foreach (var parts in StructParts.Values)
                if (Array.IndexOf(parts, name) >= 0) return true;
            return false;
        }

        // The parts a key may set through `m` (a field or property of a struct type
        // above, readable and writable), or null.
        public static string[] SettableParts(MemberInfo m)
        {
            if (!(m is FieldInfo) && !(m is PropertyInfo)) return null;
            var parts = PartsOf(TypeOf(m));
            return parts != null && Readable(m) && Writable(m) ? parts : null;
        }

        // Finds `name` ("level", "localPosition.y") on `type`; null, or why not.
        public static PressOutcome Find(Type type, bool isStatic, string name, ReflectionReach reach, out MemberPath path)
        {
            path = null;
            int dot = name.IndexOf('.');
            var memberName = dot < 0 ? name : name.Substring(0, dot);
            var flags = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.FlattenHierarchy
                        | (isStatic ? BindingFlags.Static : BindingFlags.Instance);
            MemberInfo member = null;
            foreach (var m in type.GetMember(memberName, MemberTypes.Field | MemberTypes.Property, flags))
            {
                if (member == null || reach.Allows(m) && !reach.Allows(member)) member = m;
            }
            if (member == null) return PressOutcome.Failed("member", type.Name + " has no field or property \"" + memberName + "\"");
            if (!reach.Allows(member)) return PressOutcome.Failed("member", "the member " + type.FullName + "." + memberName + " " + ReflectionReach.Refusal);
            if (dot < 0)
            {
                path = new MemberPath(member, null);
                return null;
            }
            var memberType = TypeOf(member);
            var partName = name.Substring(dot + 1);
            if (memberType == typeof(Quaternion))
                return PressOutcome.Failed("member", "the parts of a Quaternion are no angles; a transform's angles are localEulerAngles.x, .y, .z and eulerAngles.x, .y, .z");
            var parts = PartsOf(memberType);
            if (parts == null)
                return PressOutcome.Failed("member", "\"" + memberName + "\" is a " + memberType.Name + ", which has no parts a key can set (a Vector2, Vector3, Vector4, Color or Rect has)");
            if (Array.IndexOf(parts, partName) < 0)
                return PressOutcome.Failed("member", "a " + memberType.Name + " has no part \"" + partName + "\" (it has " + string.Join(", ", parts) + ")");
            var part = (MemberInfo)memberType.GetField(partName) ?? memberType.GetProperty(partName);
            path = new MemberPath(member, part);
            return null;
        }

        private static Type TypeOf(MemberInfo m)
        {
            var f = m as FieldInfo;
            return f != null ? f.FieldType : ((PropertyInfo)m).PropertyType;
        }

        private static bool Readable(MemberInfo m)
        {
            var p = m as PropertyInfo;
            return p == null || p.GetGetMethod(false) != null;
        }

        private static bool Writable(MemberInfo m)
        {
            var f = m as FieldInfo;
            if (f != null) return !f.IsInitOnly && !f.IsLiteral;
            var p = (PropertyInfo)m;
            return p.GetSetMethod(false) != null && p.GetIndexParameters().Length == 0;
        }

        private static object Get(MemberInfo m, object owner)
        {
            var f = m as FieldInfo;
            return f != null ? f.GetValue(owner) : ((PropertyInfo)m).GetValue(owner, null);
        }

        private static void Set(MemberInfo m, object owner, object value)
        {
            var f = m as FieldInfo;
            if (f != null) f.SetValue(owner, value);
            else ((PropertyInfo)m).SetValue(owner, value, null);
        }
    }
}
