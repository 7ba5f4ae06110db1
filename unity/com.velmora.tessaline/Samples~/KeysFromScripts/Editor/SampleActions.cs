using UnityEditor;
using UnityEngine;
using Velmora.Tessaline;

namespace Velmora.Tessaline.Samples
{
    // A "Scripted" key with the handler "select-main-camera" selects the main
    // camera; one with "count-presses" counts its presses on its own title.
    public static class SampleActions
    {
        private static int presses_;

        [TessalineAction("select-main-camera")]
        public static void SelectMainCamera(TessalineEvent e)
        {
            var camera = SceneObjects.Find("Main Camera");
            if (camera == null)
            {
                Debug.LogWarning("Tessaline sample: no \"Main Camera\" in the loaded scenes");
                return;
            }
            Selection.activeGameObject = camera;
        }

        [TessalineAction("count-presses")]
        public static void CountPresses(TessalineEvent e)
        {
            presses_ += 1;
            Debug.Log("Tessaline sample: key " + e.Context + " pressed " + presses_ + " times (state " + e.State + ")");
            StreamDeck.SetTitle(e.GetString("group-id", ""), e.GetString("id", ""), presses_.ToString());
        }
    }
}
