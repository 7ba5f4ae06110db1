using System.Collections.Generic;
using NUnit.Framework;
using Tessaline.StandIn;
using UnityEngine;
using E = Velmora.Tessaline.Tests.SceneFixture;

namespace Velmora.Tessaline.Tests
{
    // What the kinds make the editor do, read from the stand-in's records.
    [TestFixture]
    public class EditorEffectsTests
    {
        private ActionRunner runner_;

        [SetUp]
        public void Start()
        {
            StandInEditor.Reset();
            runner_ = E.Runner();
        }

        [Test]
        public void PlayModeFollowsWhatTheEditorIsSwitchingTo()
        {
            var press = E.Event("play-mode", 0);
            runner_.Run(press);
            runner_.Run(press);  // a second press during the switch does not undo the first
            CollectionAssert.AreEqual(new[] { true, false }, StandInEditor.PlayModeSets);
            runner_.Run(press);
            StandInEditor.Tick();
            Assert.IsTrue(StandInEditor.Playing);
            runner_.Run(press);
            StandInEditor.Tick();
            Assert.IsFalse(StandInEditor.Playing);
        }

        [Test]
        public void PauseModeToggles()
        {
            runner_.Run(E.Event("pause-mode", 0));
            Assert.IsTrue(StandInEditor.Paused);
            runner_.Run(E.Event("pause-mode", 1));
            Assert.IsFalse(StandInEditor.Paused);
        }

        [Test]
        public void MenuItemsRunOnPressesAndOnTurnsOnlyWithDial()
        {
            // state, settings, menu items run
            var cases = new[]
            {
                new object[] { 0, new object[] { "menu", "Assets/Refresh" }, new[] { "Assets/Refresh" } },
                new object[] { 3, new object[] { "menu", "Assets/Refresh" }, new string[0] },
                new object[] { -2, new object[] { "menu", "Assets/Refresh", "dial", true }, new[] { "Assets/Refresh" } },
                new object[] { 2, new object[] { "menu", "Assets/Refresh", "dial", "" }, new string[0] },
                new object[] { 0, new object[] { "menu", "Tools/Nothing Here" }, new string[0] },
            };
            foreach (var c in cases)
            {
                StandInEditor.MenuItemsRun.Clear();
                runner_.Run(E.Event("execute-menu", (int)c[0], (object[])c[1]));
                CollectionAssert.AreEqual((string[])c[2], StandInEditor.MenuItemsRun, string.Join(" ", (object[])c[1]) + " state " + c[0]);
            }
            StringAssert.Contains("no menu item \"Tools/Nothing Here\"", StandInEditor.LogsOf("warning")[0]);
        }

        [Test]
        public void SettingAMemberOfAUnityObjectCanBeUndone()
        {
            var scene = new SceneFixture();
            try
            {
                var gauge = scene.Add<Gauge>("Dial");
                Assert.IsTrue(runner_.Run(E.Event("set-field-property", 2, "target", "Dial", "component", "Gauge", "member", "level", "value", "0.3")).Ok);
                CollectionAssert.AreEqual(new[] { "Dial: Tessaline: set Gauge.level" }, StandInEditor.UndoSteps);
                CollectionAssert.AreEqual(new Object[] { gauge }, StandInEditor.Dirty);
                // A static member has no object to record.
                StandInEditor.UndoSteps.Clear();
                runner_.Run(E.Event("set-field-property", 0, "member", "Velmora.Tessaline.Tests.Gauge.StaticCount", "value", "1"));
                CollectionAssert.IsEmpty(StandInEditor.UndoSteps);
            }
            finally { scene.Destroy(); }
        }

        [Test]
        public void KeyImagesAreAnyTextureScaledTo144()
        {
            var wide = new Texture2D(16, 8, TextureFormat.RGBA32, false);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) wide.SetPixel(x, y, new Color(1, 0, 0, 1));
            var texture = new Texture2D(16, 8, TextureFormat.DXT5, false);  // compressed: not readable
            foreach (var source in new Texture[] { texture, wide })
            {
                var url = KeyImages.ToDataUrl(source);
                StringAssert.StartsWith(KeyImages.PngPrefix, url);
                var png = System.Convert.FromBase64String(url.Substring(KeyImages.PngPrefix.Length));
                Assert.AreEqual(144, BigEndian(png, 16));  // IHDR width
                Assert.AreEqual(144, BigEndian(png, 20));  // IHDR height
            }
            // 16 x 8 keeps its aspect: 144 x 72 in the middle, transparent bars above and below.
            var rgba = Pixels(KeyImages.ToDataUrl(wide));
            Assert.AreEqual(0, rgba[Offset(72, 10) + 3], "bar above");
            Assert.AreEqual(255, rgba[Offset(72, 72) + 3], "image");
            Assert.AreEqual(255, rgba[Offset(72, 72)], "image red");
            Assert.AreEqual(0, rgba[Offset(72, 133) + 3], "bar below");
            Assert.AreEqual(0, StandInEditor.TextureApplies, "EncodeToPNG needs no Apply");
            Assert.AreEqual(0, StandInEditor.TemporaryTextures);
            Assert.IsNull(RenderTexture.active);
        }

        [Test]
        public void MacOsIsToldByTheEditorsPlatform()
        {
            StandInEditor.Platform = RuntimePlatform.OSXEditor;
            Assert.AreEqual(UserFolder.Os.MacOS, UserFolder.Current());
            StandInEditor.Platform = RuntimePlatform.LinuxEditor;
            Assert.AreEqual(UserFolder.Os.Other, UserFolder.Current());
        }

        [Test]
        public void ScriptsReachTheKeysOnlyThroughAnObeyedPlugin()
        {
            // Not connected (and never connecting from a test): nothing is sent, nothing thrown.
            StandInEditor.Prefs[TessalineBootstrap.EnabledPref] = false;
            Assert.IsFalse(StreamDeck.SetTitle("g", "k", "t"));
            Assert.IsFalse(StreamDeck.SetImage("g", "k", "data:image/png;base64,"));
            Assert.IsFalse(StreamDeck.SetImage("g", "k", new string('A', Protocol.MaxMessageBytes)));
            StringAssert.Contains("larger than the 16 MiB", StandInEditor.LogsOf("warning")[0]);
        }

        // The stand-in writes 8-bit RGBA rows, each after a filter byte of 0.
        private static byte[] Pixels(string url)
        {
            var png = System.Convert.FromBase64String(url.Substring(KeyImages.PngPrefix.Length));
            var idat = new System.IO.MemoryStream();
            for (int at = 8; at < png.Length;)
            {
                int length = BigEndian(png, at);
                if (System.Text.Encoding.ASCII.GetString(png, at + 4, 4) == "IDAT") idat.Write(png, at + 8, length);
                at += 12 + length;
            }
            idat.Position = 2;  // the zlib header
            var raw = new System.IO.MemoryStream();
            using (var inflate = new System.IO.Compression.DeflateStream(idat, System.IO.Compression.CompressionMode.Decompress)) inflate.CopyTo(raw);
            return raw.ToArray();
        }

        private static int Offset(int x, int y) { return y * (1 + 144 * 4) + 1 + x * 4; }

        private static int BigEndian(byte[] b, int at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }
    }
}
