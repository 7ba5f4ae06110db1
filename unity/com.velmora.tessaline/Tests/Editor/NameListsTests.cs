using System.Collections.Generic;
using NUnit.Framework;
using UnityEngine;

namespace Velmora.Tessaline.Tests
{
    // The names the property inspectors offer, from a scene built here; the types
    // beside members and methods, written as Unity's UnityEvent picker writes them;
    // and the one rule of which methods a key calls.
    [TestFixture]
    public class NameListsTests
    {
        private SceneFixture scene_;
        private ActionRunner runner_;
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
            runner_ = SceneFixture.Runner();
            names_ = new NameLists(runner_, "Game");
            Gauge.Calls.Clear();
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
            Assert.AreEqual("{\"event\": \"namesListed\", \"context\": \"ctx1\", \"payload\": {\"list\": \"components\", \"serial\": 7, \"names\": [\"Transform\", \"Gauge\", \"Light\"], \"editor\": \"Game\"}}", answer);
            Assert.IsNull(names_.Answer("ctx1", new Dictionary<string, object> { { "list", "colours" } }));
            Assert.IsNull(names_.Answer(null, new Dictionary<string, object> { { "list", "objects" } }));
        }

        // An entry as the inspector shows it: "float level", "void Ping(int)".
        private string Shown(string list, string target, string component, string kind, string name)
        {
            List<object> details;
            var names = names_.List(list, target, component, kind, out details);
            Assert.AreEqual(names.Count, details.Count, "one detail per name");
            int i = names.IndexOf(name);
            if (i < 0) return null;
            var d = (Dictionary<string, object>)details[i];
            if (list == "members") return d["type"] + " " + name;
            object parameter;
            return d["returns"] + " " + name + "(" + (d.TryGetValue("parameter", out parameter) ? parameter : "") + ")";
        }

        [Test]
        public void MembersAndMethodsCarryTheirTypes()
        {
            const string gauge = "Velmora.Tessaline.Tests.Gauge.";
            var cases = new[]
            {
                // list, target, component, kind, name, shown
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "level", "float level" },
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "count", "int count" },
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "on", "bool on" },
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "label", "string label" },
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "precise", "Double precise" },
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "mode", "GaugeMode mode" },
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "Level", "float Level" },
                new[] { "members", "Rig/Arm", "Gauge", "set-field-property", "enabled", "bool enabled" },
                new[] { "members", "Rig/Arm", "Light", "set-field-property", "intensity", "float intensity" },
                new[] { "members", "Main Camera", "Camera", "set-field-property", "orthographic", "bool orthographic" },
                new[] { "members", null, null, "set-field-property", gauge + "StaticCount", "int " + gauge + "StaticCount" },
                new[] { "methods", "Rig/Arm", "Gauge", "invoke-method", "SetLevel", "void SetLevel(float)" },
                new[] { "methods", "Rig/Arm", "Gauge", "invoke-method", "Toggle", "void Toggle(bool)" },
                new[] { "methods", "Rig/Arm", "Gauge", "invoke-method", "SetMode", "void SetMode(GaugeMode)" },
                new[] { "methods", "Rig/Arm", "Gauge", "invoke-method", "Take", "void Take(Decimal)" },
                new[] { "methods", "Rig/Arm", "Gauge", "invoke-method", "Seen", "void Seen(TessalineEvent)" },
                new[] { "methods", "Rig/Arm", "Gauge", "invoke-method", "Fail", "void Fail()" },
                // Overloads: the one a press without a value calls, the one a turn calls.
                new[] { "methods", "Rig/Arm", "Gauge", "invoke-method", "Ping", "void Ping()" },
                new[] { "methods", "Rig/Arm", "Gauge", "dial-invoke", "Ping", "void Ping(int)" },
                new[] { "methods", null, null, "invoke-method", gauge + "StaticPing", "void " + gauge + "StaticPing()" },
            };
            foreach (var c in cases)
                Assert.AreEqual(c[5], Shown(c[0], c[1], c[2], c[3], c[4]), string.Join(" ", c));
        }

        [Test]
        public void TheAnswerCarriesDetailsAndTheEditorOnlyWhereThereAreAny()
        {
            var answer = names_.Answer("ctx1", new Dictionary<string, object> { { "list", "members" }, { "serial", 3L }, { "target", "Rig/Arm" }, { "component", "Light" } });
            Assert.AreEqual("{\"event\": \"namesListed\", \"context\": \"ctx1\", \"payload\": {\"list\": \"members\", \"serial\": 3, "
                + "\"names\": [\"color.a\", \"color.b\", \"color.g\", \"color.r\", \"enabled\", \"intensity\", \"name\", \"tag\"], "
                + "\"details\": [{\"type\": \"float\"}, {\"type\": \"float\"}, {\"type\": \"float\"}, {\"type\": \"float\"}, "
                + "{\"type\": \"bool\"}, {\"type\": \"float\"}, {\"type\": \"string\"}, {\"type\": \"string\"}], \"editor\": \"Game\"}}", answer);
            var components = names_.Answer("ctx1", new Dictionary<string, object> { { "list", "components" }, { "serial", 4L }, { "target", "Rig/Arm" } });
            StringAssert.DoesNotContain("details", components);
            StringAssert.DoesNotContain("editor", new NameLists(runner_, "").Answer("ctx1", new Dictionary<string, object> { { "list", "handlers" }, { "serial", 5L } }));
        }

        // A value each listed parameter type takes, so that a press reaches the method.
        private static readonly Dictionary<string, object> ValueFor = new Dictionary<string, object>
        {
            { "float", "0.5" }, { "int", "2" }, { "bool", "true" }, { "GaugeMode", "Fast" }, { "Decimal", "1.5" },
        };

        [Test]
        public void EveryListedMethodIsOneAPressCalls()
        {
            List<object> details;
            var methods = names_.List("methods", "Rig/Arm", "Gauge", "invoke-method", out details);
            Assert.IsNotEmpty(methods);
            for (int i = 0; i < methods.Count; ++i)
            {
                object parameter;
                var settings = new List<object> { "target", "Rig/Arm", "component", "Gauge", "method", methods[i] };
                if (((Dictionary<string, object>)details[i]).TryGetValue("parameter", out parameter) && ValueFor.ContainsKey((string)parameter))
                    settings.AddRange(new[] { "value", ValueFor[(string)parameter] });
                int before = Gauge.Calls.Count;
                var outcome = runner_.Run(SceneFixture.Event("invoke-method", 0, settings.ToArray()));
                if (methods[i] == "Fail") Assert.AreEqual("method: it threw InvalidOperationException: gauge broken", outcome.ToString());
                else
                {
                    Assert.IsTrue(outcome.Ok, methods[i] + ": " + outcome);
                    Assert.AreEqual(before + 1, Gauge.Calls.Count, methods[i] + " was called");
                }
            }
        }

        [Test]
        public void WhatEveryObjectHasIsNeitherListedNorCalled()
        {
            foreach (var component in new[] { "Gauge", "Light", "Transform" })
            {
                var methods = names_.List("methods", "Rig/Arm", component);
                foreach (var name in new[] { "ToString", "GetHashCode", "Equals", "GetComponent", "CancelInvoke" })
                {
                    CollectionAssert.DoesNotContain(methods, name, component);
                    var problem = runner_.Run(SceneFixture.Event("invoke-method", 0, "target", "Rig/Arm", "component", component, "method", name, "value", "Transform")).Reason;
                    if (component != "Gauge" && name == "CancelInvoke")
                        StringAssert.Contains(" has no method", problem, component);  // only behaviours have it
                    else Assert.AreEqual("\"" + name + "\" is a method every object has, not one Tessaline calls", problem, component + "." + name);
                }
            }
            CollectionAssert.DoesNotContain(names_.List("methods", null, null), "Velmora.Tessaline.Tests.Gauge.ReferenceEquals");
        }
    }
}
