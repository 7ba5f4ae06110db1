using System.Collections.Generic;
using NUnit.Framework;
using UnityEngine;

namespace Velmora.Tessaline.Tests
{
    // The names the property inspectors offer, from a scene built here.
    [TestFixture]
    public class NameListsTests
    {
        private SceneFixture scene_;
        private NameLists names_;

        [SetUp]
        public void MakeScene()
        {
            scene_ = new SceneFixture();
            scene_.Add<Gauge>("Rig/Arm");
            scene_.Make("Rig/Arm").AddComponent<Light>();
            scene_.Add<Camera>("Main Camera");
            scene_.Make("Rig/Off/Deep");
            scene_.Make("Rig/Off").SetActive(false);
            names_ = new NameLists(SceneFixture.Runner());
        }

        [TearDown]
        public void DestroyScene() { scene_.Destroy(); }

        [Test]
        public void ObjectsAreListedByPathInactiveOnesIncluded()
        {
            var objects = names_.List("objects", null, null);
            foreach (var path in new[] { "Rig", "Rig/Arm", "Rig/Off", "Rig/Off/Deep", "Main Camera" })
                CollectionAssert.Contains(objects, path);
            Assert.Less(objects.IndexOf("Rig"), objects.IndexOf("Rig/Arm"));
        }

        [Test]
        public void ComponentsMembersAndMethodsAreWhatTheRunnerAccepts()
        {
            CollectionAssert.AreEqual(new[] { "Transform", "Gauge", "Light" }, names_.List("components", "Rig/Arm", null));
            CollectionAssert.IsEmpty(names_.List("components", "Nowhere", null));

            var members = names_.List("members", "Rig/Arm", "Gauge");
            foreach (var m in new[] { "level", "Level", "count", "on", "mode", "label", "enabled" }) CollectionAssert.Contains(members, m);
            foreach (var m in new[] { "fixedValue", "ReadOnly", "notConvertible", "StaticCount", "gameObject" })
                CollectionAssert.DoesNotContain(members, m);

            var methods = names_.List("methods", "Rig/Arm", "Gauge");
            foreach (var m in new[] { "Ping", "SetLevel", "SetMode", "Seen", "Take" }) CollectionAssert.Contains(methods, m);
            foreach (var m in new[] { "TwoArgs", "Secret", "SendMessage", "Invoke", "StartCoroutine", "GetType", "set_Level", "StaticPing" })
                CollectionAssert.DoesNotContain(methods, m);

            CollectionAssert.Contains(names_.List("members", "Main Camera", "Camera"), "fieldOfView");
        }

        [Test]
        public void WithoutAnObjectTheProjectsStaticsAreListedByFullName()
        {
            CollectionAssert.Contains(names_.List("methods", null, null), "Velmora.Tessaline.Tests.Gauge.StaticPing");
            CollectionAssert.DoesNotContain(names_.List("methods", null, null), "Velmora.Tessaline.Tests.Gauge.StaticSecret");
            CollectionAssert.Contains(names_.List("members", null, null), "Velmora.Tessaline.Tests.Gauge.StaticCount");
        }

        [Test]
        public void HandlersAndMenuItems()
        {
            var handlers = names_.List("handlers", null, null);
            CollectionAssert.Contains(handlers, "gauge-test");
            Assert.AreEqual(1, handlers.FindAll(h => h == "gauge-test").Count);
            var menus = names_.List("menus", null, null);
            foreach (var m in new[] { "Edit/Play", "Assets/Refresh", "File/Save", "Tessaline Tests/Shown" }) CollectionAssert.Contains(menus, m);
            Assert.IsFalse(menus.Exists(m => m.Contains("Hidden")), "an internal: item is in no menu");
        }

        [TestCase("Tools/Build %#b", "Tools/Build")]
        [TestCase("Tools/Go #&k", "Tools/Go")]
        [TestCase("Tools/Step _g", "Tools/Step")]
        [TestCase("Tools/Save As...", "Tools/Save As...")]
        public void MenuShortcutsAreCut(string declared, string listed)
        {
            Assert.AreEqual(listed, NameLists.WithoutShortcut(declared));
        }

        [Test]
        public void TheAnswerCarriesTheListAndSerial()
        {
            var answer = names_.Answer("ctx1", new Dictionary<string, object> { { "request", "names" }, { "list", "components" }, { "serial", 7L }, { "target", "Rig/Arm" } });
            Assert.AreEqual("{\"event\": \"namesListed\", \"context\": \"ctx1\", \"payload\": {\"list\": \"components\", \"serial\": 7, \"names\": [\"Transform\", \"Gauge\", \"Light\"]}}", answer);
            Assert.IsNull(names_.Answer("ctx1", new Dictionary<string, object> { { "list", "colours" } }));
            Assert.IsNull(names_.Answer(null, new Dictionary<string, object> { { "list", "objects" } }));
        }
    }
}
