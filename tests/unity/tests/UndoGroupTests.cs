using System;
using NUnit.Framework;
using Tessaline.StandIn;
using E = Velmora.Tessaline.Tests.SceneFixture;

namespace Velmora.Tessaline.Tests
{
    // Unity advances the undo group only on input events, and keeps a change to a
    // prefab instance only as a recorded override: what a press must do about both.
    [TestFixture]
    public class UndoGroupTests
    {
        private SceneFixture scene_;
        private ActionRunner runner_;
        private DateTime now_;
        private Gauge gauge_;

        [SetUp]
        public void Start()
        {
            StandInEditor.Reset();
            scene_ = new SceneFixture();
            gauge_ = scene_.Add<Gauge>("Dial");
            now_ = new DateTime(2026, 1, 1, 0, 0, 0, DateTimeKind.Utc);
            runner_ = new ActionRunner(() => new ReflectionReach(new[] { typeof(Gauge).Assembly.GetName().Name }), () => now_);
        }

        [TearDown]
        public void DestroyScene() { scene_.Destroy(); }

        private void Set(string context, string value)
        {
            var e = new TessalineEvent(context, "set-field-property", E.Event("set-field-property", 0,
                "target", "Dial", "component", "Gauge", "member", "level", "value", value).Settings, 0);
            Assert.IsTrue(runner_.Run(e).Ok);
        }

        [Test]
        public void APressHasAGroupOfItsOwnNamedForWhatItDid()
        {
            UserEdits("Dial: the user's own edit");
            Set("key-a", "0.5");
            var groups = StandInEditor.UndoGroups;
            Assert.AreEqual(2, groups.Count, "the press joined the user's edit");
            Assert.AreEqual("Tessaline: set Gauge.level", groups[1].Name);
            CollectionAssert.AreEqual(new[] { "Dial: Tessaline: set Gauge.level" }, groups[1].Steps);
        }

        [Test]
        public void TheTicksOfOneDialGestureAreOneGroup()
        {
            // context, seconds after the last, user input before it, groups after it
            var cases = new[]
            {
                new object[] { "dial", 0.0, false, 1 },
                new object[] { "dial", 0.3, false, 1 },
                new object[] { "dial", 0.9, false, 1 },
                new object[] { "dial", 1.5, false, 2 },   // a pause ends the gesture
                new object[] { "other", 0.1, false, 3 },  // another dial or key
                new object[] { "other", 0.1, true, 4 },   // the user did something in between
            };
            StandInEditor.UndoGroups.Clear();
            StandInEditor.UndoGroups.Add(new StandInUndoGroup());
            int step = 0;
            foreach (var c in cases)
            {
                now_ += TimeSpan.FromSeconds((double)c[1]);
                if ((bool)c[2]) UserEdits("Dial: between");
                Set((string)c[0], "0." + ++step);
                int named = StandInEditor.UndoGroups.FindAll(g => g.Name.StartsWith("Tessaline:")).Count;
                Assert.AreEqual((int)c[3], named, "step " + step);
            }
        }

        [Test]
        public void ASetOnAPrefabInstanceIsRecordedAsAnOverride()
        {
            StandInEditor.MakePrefabInstance(gauge_.gameObject);
            Set("key-a", "0.25");
            CollectionAssert.AreEqual(new UnityEngine.Object[] { gauge_ }, StandInEditor.PrefabOverridesRecorded);
            Assert.AreEqual(0.25f, gauge_.level);
        }

        [Test]
        public void InvokedMethodsAndHandlersHaveAGroupOfTheirOwn()
        {
            UserEdits("Dial: the user's own edit");
            Assert.IsTrue(runner_.Run(E.Event("invoke-method", 0, "target", "Dial", "component", "Gauge", "method", "Ping")).Ok);
            Assert.AreEqual("Tessaline: Gauge.Ping", StandInEditor.CurrentUndoGroup.Name);
            now_ += TimeSpan.FromSeconds(5);
            runner_.Run(E.Event("scripted", 0, "handler", "gauge-test"));
            Assert.AreEqual("Tessaline: gauge-test", StandInEditor.CurrentUndoGroup.Name);
        }

        // A change the user makes by hand: an input event, then the change.
        private static void UserEdits(string step)
        {
            StandInEditor.UserInput();
            StandInEditor.CurrentUndoGroup.Name = "user";
            StandInEditor.CurrentUndoGroup.Steps.Add(step);
        }
    }
}
