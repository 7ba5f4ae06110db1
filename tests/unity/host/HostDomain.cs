// The editor inside one application domain of the end-to-end host: loads the
// stand-in project, starts the package as Unity does ([InitializeOnLoad]), ticks
// the editor loop, runs the host's commands and writes what the editor did as
// JSON lines. Test code only.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Runtime.CompilerServices;
using Tessaline.StandIn;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline.TestHost
{
    public sealed class HostDomain : MarshalByRefObject
    {
        private int menus_, plays_, undos_;
        private ConnectionStatus status_ = (ConnectionStatus)(-1);
        private Type spinner_;

        public override object InitializeLifetimeService() { return null; }

        public void Load(string bin, SessionStore session)
        {
            StandInEditor.Reset();
            StandInEditor.Session = session;
            StandInEditor.LogWritten += (level, text) =>
                Console.Out.WriteLine("{\"log\": " + Quote(level) + ", \"text\": " + Quote(text) + "}");
            // The project's assemblies as tests/unity/project_build.py made them.
            var loaded = new List<Assembly> { typeof(StreamDeck).Assembly };
            Assembly project = null;
            foreach (Dictionary<string, object> a in (List<object>)Json.Parse(File.ReadAllText(Path.Combine(bin, "project.json"))))
            {
                var asm = Assembly.LoadFrom(Path.Combine(bin, (string)a["dll"]));
                loaded.Add(asm);
                if ((string)a["name"] == "Assembly-CSharp") project = asm;
                StandInEditor.ProjectAssembly((string)a["name"], ((List<object>)a["sources"]).ConvertAll(x => (string)x).ToArray());
            }
            spinner_ = project.GetType("Spinner", true);

            StandInEditor.Make("Main Camera", typeof(Camera));
            StandInEditor.Make("Rig/Arm", spinner_);
            StandInEditor.Make("Lights/Key Light", typeof(Light));
            StandInEditor.Make("Hidden", spinner_).SetActive(false);

            // An editor started behind another application's window.
            if (Environment.GetEnvironmentVariable("TESSALINE_HOST_BACKGROUND") == "1") StandInEditor.ApplicationActive = false;

            // Which Unity process this is: an import worker, a secondary process, batch mode or the editor.
            switch (Environment.GetEnvironmentVariable("TESSALINE_HOST_PROCESS") ?? "")
            {
                case "import-worker": StandInEditor.ImportWorker = true; break;
                case "secondary": StandInEditor.Level = UnityEditor.MPE.ProcessLevel.Secondary; break;
                case "batch": StandInEditor.BatchMode = true; break;
            }

            // What Unity does after every domain load.
            foreach (var asm in loaded)
                foreach (var t in asm.GetTypes())
                    if (t.IsDefined(typeof(InitializeOnLoadAttribute), false)) RuntimeHelpers.RunClassConstructor(t.TypeHandle);

            StreamDeck.KeyMessageReceived += e =>
                Console.Out.WriteLine("{\"key\": " + Quote(e.Kind) + ", \"context\": " + Quote(e.Context) + ", \"state\": " + e.State + "}");
            StreamDeck.DevicesReceived += d => Console.Out.WriteLine("{\"devices\": " + Json.Write(new List<string>(d.Keys)) + "}");
        }

        public void Tick()
        {
            StandInEditor.Tick();
            for (; menus_ < StandInEditor.MenuItemsRun.Count; ++menus_)
                Console.Out.WriteLine("{\"menu\": " + Quote(StandInEditor.MenuItemsRun[menus_]) + "}");
            for (; plays_ < StandInEditor.PlayModeSets.Count; ++plays_)
                Console.Out.WriteLine("{\"play\": " + (StandInEditor.PlayModeSets[plays_] ? "true" : "false") + "}");
            for (; undos_ < StandInEditor.UndoSteps.Count; ++undos_)
                Console.Out.WriteLine("{\"undo\": " + Quote(StandInEditor.UndoSteps[undos_]) + "}");
            if (StreamDeck.Status != status_)
            {
                status_ = StreamDeck.Status;
                Console.Out.WriteLine("{\"status\": " + Quote(status_.ToString()) + "}");
            }
        }

        // Unity's beforeAssemblyReload; returns whether the link's worker has ended.
        public bool BeforeReload()
        {
            StandInEditor.BeforeReload();
            return !TessalineBootstrap.Link.IsRunning;
        }

        public bool Quit()
        {
            StandInEditor.Quit();
            return !TessalineBootstrap.Link.IsRunning;
        }

        public string Command(string line)
        {
            Dictionary<string, object> c;
            try { c = (Dictionary<string, object>)Json.Parse(line); }
            catch (Exception e) { return Reply("error", "\"text\": " + Quote(e.Message)); }
            var name = Text(c, "do");
            switch (name)
            {
                case "get":
                    var go = SceneObjects.Find(Text(c, "target"));
                    var component = go.GetComponent(Text(c, "component"));
                    var member = Text(c, "member");
                    var f = component.GetType().GetField(member);
                    object value = f != null ? f.GetValue(component) : component.GetType().GetProperty(member).GetValue(component, null);
                    return Reply(name, "\"value\": " + Quote(Convert.ToString(value, CultureInfo.InvariantCulture)));
                case "select":
                    Selection.activeGameObject = SceneObjects.Find(Text(c, "target"));
                    return Reply(name, "\"ok\": true");
                case "setTitle":
                    return Sent(name, StreamDeck.SetTitle(Text(c, "group"), Text(c, "id"), Text(c, "title")));
                case "setValue":
                    return Sent(name, StreamDeck.SetValue(Text(c, "group"), Text(c, "id"), Text(c, "value")));
                case "setState":
                    return Sent(name, StreamDeck.SetState(Text(c, "context"), (int)(long)c["state"]));
                case "setImage":
                    int size = (int)(long)c["size"];
                    var texture = new Texture2D(size, size, TextureFormat.DXT5, false);
                    return Sent(name, StreamDeck.SetImage(Text(c, "group"), Text(c, "id"), texture));
                case "setImageUrl":
                    var url = Text(c, "url") ?? "data:image/png;base64," + new string('A', (int)(long)c["repeat"]);
                    return Sent(name, StreamDeck.SetImage(Text(c, "group"), Text(c, "id"), url));
                case "getDevices":
                    return Sent(name, StreamDeck.RequestDevices());
                case "trust":
                    TessalineBootstrap.Trust();
                    return Reply(name, "\"ok\": true");
                case "status":
                    return Reply(name, "\"status\": " + Quote(StreamDeck.Status.ToString()) + ", \"linkRunning\": " + (TessalineBootstrap.Link.IsRunning ? "true" : "false")
                                 + ", \"repaints\": " + StandInEditor.SettingsRepaints);
                case "prefs":
                    return Preferences(c);
                case "recent":
                    // The plugin's messages as the editor received them, newest first.
                    return Reply(name, "\"messages\": " + Json.Write(new List<string>(TessalineBootstrap.Bridge.Recent)));
                case "focus":
                    // The user clicks into this editor (true) or into another application.
                    StandInEditor.ApplicationActive = c.ContainsKey("active") && (bool)c["active"];
                    return Reply(name, "\"ok\": true");
                default:
                    return Reply("error", "\"text\": " + Quote("unknown command " + name));
            }
        }

        // Draws Preferences > Tessaline once, with the clicks and typing the command names.
        private string Preferences(Dictionary<string, object> c)
        {
            var gui = StandInEditor.Gui;
            gui.Shown.Clear();
            object v;
            if (c.TryGetValue("type", out v))
                foreach (var kv in (Dictionary<string, object>)v) gui.Type[kv.Key] = (string)kv.Value;
            if (c.TryGetValue("toggle", out v))
                foreach (var kv in (Dictionary<string, object>)v) gui.SetToggle[kv.Key] = (bool)kv.Value;
            if (c.TryGetValue("press", out v))
                foreach (var b in (List<object>)v) gui.Press.Add((string)b);
            SettingsProvider page = null;
            foreach (var m in typeof(StreamDeck).Assembly.GetTypes())
                foreach (var method in m.GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static))
                    if (method.IsDefined(typeof(SettingsProviderAttribute), false)) page = (SettingsProvider)method.Invoke(null, null);
            page.OnGUI("");
            return Reply("prefs", "\"path\": " + Quote(page.settingsPath) + ", \"shown\": " + Json.Write(gui.Shown));
        }

        public static string CommandName(string line)
        {
            try
            {
                var c = Json.Parse(line) as Dictionary<string, object>;
                return c == null ? null : Text(c, "do");
            }
            catch (FormatException) { return null; }
        }

        public static string Quote(string text) { return Json.Write(text); }

        private static string Sent(string name, bool sent) { return Reply(name, "\"sent\": " + (sent ? "true" : "false")); }
        private static string Reply(string name, string rest) { return "{\"reply\": " + Quote(name) + ", " + rest + "}"; }

        private static string Text(Dictionary<string, object> c, string name)
        {
            object v;
            return c.TryGetValue(name, out v) ? v as string : null;
        }
    }
}
