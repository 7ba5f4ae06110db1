using UnityEditor;
using Velmora.Tessaline;

namespace Velmora.Tessaline.Samples
{
    // Shows the name of the selected object on the key whose Group ID is "sample"
    // and ID "selection" (set both in the key's inspector; any action kind will do).
    [InitializeOnLoad]
    public static class SelectionTitle
    {
        public const string GroupId = "sample", Id = "selection";

        static SelectionTitle()
        {
            Selection.selectionChanged += Show;
            StreamDeck.Connected += Show;
        }

        private static void Show()
        {
            var selected = Selection.activeObject;
            StreamDeck.SetTitle(GroupId, Id, selected != null ? selected.name : "(nothing)");
        }
    }
}
