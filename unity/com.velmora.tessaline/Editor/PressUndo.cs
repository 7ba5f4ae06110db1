using System;
using UnityEditor;

namespace Velmora.Tessaline
{
    // The undo group of each message. Unity advances the group only on input events
    // and menu items, so without this a press from the Stream Deck would join the
    // user's last edit and one Ctrl+Z would undo both. Messages of one context that
    // follow each other within a second (the ticks of one dial turn) share a group,
    // unless the user did something in between.
    // Thread-safety: main thread only.
    internal sealed class PressUndo
    {
        public static readonly TimeSpan Gesture = TimeSpan.FromSeconds(1);

        private readonly Func<DateTime> now_;
        private string context_;
        private DateTime last_;
        private int group_ = -1;

        public PressUndo(Func<DateTime> now) { now_ = now; }

        // Opens (or continues) the group for `e`, named for what it does.
        public void Begin(TessalineEvent e, string name)
        {
            var now = now_();
            bool sameGesture = e.Context == context_ && now - last_ <= Gesture && Undo.GetCurrentGroup() == group_;
            context_ = e.Context;
            last_ = now;
            if (sameGesture) return;
            Undo.IncrementCurrentGroup();
            Undo.SetCurrentGroupName(name);
            group_ = Undo.GetCurrentGroup();
        }

        // After a change to `target`: a prefab instance keeps it only as a recorded override.
        public static void Recorded(UnityEngine.Object target)
        {
            if (PrefabUtility.IsPartOfPrefabInstance(target)) PrefabUtility.RecordPrefabInstancePropertyModifications(target);
        }
    }
}
