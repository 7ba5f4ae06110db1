using System;
using System.Collections.Generic;
using NUnit.Framework;
using Tessaline.StandIn;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline.Tests
{
    // "Use selected object": the path of the object selected in the editor, when a key
    // can name that object by it, over scenes of the stand-in.
    [TestFixture]
    public class SelectionAnswerTests
    {
        private NameLists names_;

        [SetUp]
        public void Start()
        {
            Scene();
            names_ = new NameLists(SceneFixture.Runner(), "Game");
        }

        // The other fixtures' objects land in the active scene: leave a loaded one.
        [TearDown]
        public void End() { StandInEditor.Reset(); }

        private static void Scene()
        {
            StandInEditor.Reset();
            StandInEditor.Make("Main Camera", typeof(Camera));
            StandInEditor.Make("Rig/Arm");
            StandInEditor.Make("Rig/Off/Deep");
            StandInEditor.Make("Rig/Off").SetActive(false);
        }

        [Test]
        public void TheSelectedObjectIsNamedByItsPath()
        {
            var cases = new List<KeyValuePair<string, Func<GameObject>>>
            {
                Case(null, () => null),
                Case("Main Camera", () => StandInEditor.Make("Main Camera")),
                Case("Rig/Arm", () => StandInEditor.Make("Rig/Arm")),
                Case("Rig/Off/Deep", () => StandInEditor.Make("Rig/Off/Deep")),
                // Another loaded scene's object.
                Case("Lights/Key", () => { StandInEditor.NewScene("Lighting"); return StandInEditor.Make("Lights/Key"); }),
                // Objects a path cannot reach: in a scene not loaded, in no scene (a
                // prefab asset, a prefab being edited), behind an earlier namesake, or
                // with a slash in its name.
                Case(null, () => { StandInEditor.NewScene("Closed").loaded = false; return StandInEditor.Make("Closed Only"); }),
                Case(null, () =>
                {
                    var asset = new GameObject("Prefab Root");
                    StandInEditor.ActiveScene.roots.Remove(asset);
                    return asset;
                }),
                Case(null, () =>
                {
                    var twin = new GameObject("Arm");
                    twin.transform.SetParent(StandInEditor.Make("Rig").transform);
                    return twin;
                }),
                Case(null, () => new GameObject("A/B")),
            };
            foreach (var c in cases)
            {
                Scene();
                Selection.activeGameObject = c.Value();
                var listed = names_.List("selection", null, null);
                if (c.Key == null) CollectionAssert.IsEmpty(listed, "nothing to name");
                else CollectionAssert.AreEqual(new[] { c.Key }, listed, c.Key);
            }
        }

        private static KeyValuePair<string, Func<GameObject>> Case(string path, Func<GameObject> select)
        {
            return new KeyValuePair<string, Func<GameObject>>(path, select);
        }

        [Test]
        public void TheAnswerIsANamesAnswer()
        {
            Selection.activeObject = StandInEditor.Make("Rig/Arm");
            var request = new Dictionary<string, object> { { "request", "names" }, { "list", "selection" }, { "serial", 9L }, { "kind", "invoke-method" } };
            Assert.AreEqual("{\"event\": \"namesListed\", \"context\": \"ctx1\", \"payload\": {\"list\": \"selection\", \"serial\": 9, \"names\": [\"Rig/Arm\"], \"editor\": \"Game\"}}",
                names_.Answer("ctx1", request));
            Selection.activeObject = StandInEditor.Make("Main Camera").GetComponent<Camera>();
            StringAssert.Contains("\"names\": []", names_.Answer("ctx1", request), "a component is no game object");
            CollectionAssert.IsEmpty(StandInEditor.LogsOf("warning"));
        }
    }
}
