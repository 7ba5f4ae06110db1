using System.Collections.Generic;
using UnityEngine;
using UnityEngine.SceneManagement;

namespace Velmora.Tessaline
{
    // Game objects by their hierarchy path ("Rig/Arm") in the loaded scenes,
    // inactive ones included (GameObject.Find would skip those).
    public static class SceneObjects
    {
        public static GameObject Find(string path)
        {
            if (string.IsNullOrEmpty(path)) return null;
            int slash = path.IndexOf('/');
            string root = slash < 0 ? path : path.Substring(0, slash);
            string rest = slash < 0 ? null : path.Substring(slash + 1);
            for (int i = 0; i < SceneManager.sceneCount; ++i)
            {
                var scene = SceneManager.GetSceneAt(i);
                if (!scene.isLoaded) continue;
                foreach (var go in scene.GetRootGameObjects())
                {
                    if (go.name != root) continue;
                    if (rest == null) return go;
                    if (rest.Length == 0) continue;
                    var found = go.transform.Find(rest);
                    if (found != null) return found.gameObject;
                }
            }
            return null;
        }

        // Every object's path in the loaded scenes, parents before children.
        public static List<string> AllPaths(int limit)
        {
            var paths = new List<string>();
            for (int i = 0; i < SceneManager.sceneCount && paths.Count < limit; ++i)
            {
                var scene = SceneManager.GetSceneAt(i);
                if (!scene.isLoaded) continue;
                foreach (var go in scene.GetRootGameObjects()) Walk(go.transform, go.name, paths, limit);
            }
            return paths;
        }

        public static string PathOf(GameObject go)
        {
            var path = go.name;
            for (var t = go.transform.parent; t != null; t = t.parent) path = t.gameObject.name + "/" + path;
            return path;
        }

        private static void Walk(Transform t, string path, List<string> paths, int limit)
        {
            if (paths.Count >= limit) return;
            // A name with a slash cannot be found by its path.
            if (t.gameObject.name.IndexOf('/') < 0 && !paths.Contains(path)) paths.Add(path);
            for (int i = 0; i < t.childCount; ++i)
            {
                var child = t.GetChild(i);
                Walk(child, path + "/" + child.gameObject.name, paths, limit);
            }
        }
    }
}
