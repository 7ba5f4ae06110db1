// Test double of UnityEngine.SceneManagement and the IMGUI button; see README.md.
using System.Collections.Generic;
using Tessaline.StandIn;

namespace UnityEngine.SceneManagement
{
    public struct Scene
    {
        internal StandInScene data_;
        public bool isLoaded { get { return data_ != null && data_.loaded; } }
        public string name { get { return data_ == null ? "" : data_.name; } }
        public GameObject[] GetRootGameObjects() { return data_ == null ? new GameObject[0] : data_.roots.ToArray(); }
    }

    public class SceneManager
    {
        public static int sceneCount { get { return StandInEditor.Scenes.Count; } }
        public static Scene GetSceneAt(int index) { return new Scene { data_ = StandInEditor.Scenes[index] }; }
    }
}

namespace UnityEngine
{
    public sealed class GUILayoutOption
    {
        internal GUILayoutOption() { }
    }

    public class GUILayout
    {
        public static bool Button(string text, params GUILayoutOption[] options) { return StandInEditor.Gui.Button(text); }
    }
}
