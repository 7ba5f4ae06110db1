using System;
using System.Reflection;

namespace Velmora.Tessaline
{
    // Wakes the editor loop from the link's worker, so that a key pressed while Unity
    // is in the background runs within a tick rather than when the editor next gets
    // focus. The only thread-safe wake Unity has is the internal
    // EditorApplication.SignalTick() (its own delayed calls use it); it is found once
    // by reflection, and when a version lacks it there is no wake and nothing fails.
    internal static class EditorWake
    {
        // A delegate calling `owner`'s static, parameterless, void SignalTick; null when it has none.
        public static Action Resolve(Type owner)
        {
            if (owner == null) return null;
            var m = owner.GetMethod("SignalTick", BindingFlags.Static | BindingFlags.NonPublic | BindingFlags.Public,
                                    null, Type.EmptyTypes, null);
            if (m == null || m.ReturnType != typeof(void)) return null;
            return (Action)Delegate.CreateDelegate(typeof(Action), m, false);
        }
    }
}
