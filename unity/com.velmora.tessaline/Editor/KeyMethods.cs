using System;
using System.Collections.Generic;
using System.Reflection;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Which methods a key can call: the one rule behind both the action runner and
    // the inspectors' method lists, so that a listed method is always one a press
    // reaches. A method qualifies when the reach allows it, the runner can pass its
    // parameter, and it is not one every object has: System.Object's and what
    // UnityEngine.Object, Component, Behaviour and MonoBehaviour give every component
    // (ToString, GetHashCode, GetInstanceID, CompareTag, GetComponent, CancelInvoke…)
    // are plumbing, not something a key would do to a component.
    internal static class KeyMethods
    {
        private static readonly Type[] EveryObjectsTypes =
        {
            typeof(object), typeof(UnityEngine.Object), typeof(Component), typeof(Behaviour), typeof(MonoBehaviour),
        };

        public static bool Offers(ReflectionReach reach, MethodInfo m)
        {
            return reach.Allows(m) && !IsEveryObjects(m) && ActionRunner.ShapeOf(m) != ActionRunner.MethodShape.Other;
        }

        // An override counts as the base's: a component's own ToString is still ToString.
        public static bool IsEveryObjects(MethodInfo m)
        {
            return Array.IndexOf(EveryObjectsTypes, m.GetBaseDefinition().DeclaringType) >= 0;
        }

        // Of the callable methods of one name, the one the runner takes first when the
        // shapes are tried in `order`; null when none has one of them.
        public static MethodInfo First(IList<MethodInfo> callable, IList<ActionRunner.MethodShape> order)
        {
            foreach (var shape in order)
                foreach (var m in callable)
                    if (ActionRunner.ShapeOf(m) == shape) return m;
            return null;
        }
    }
}
