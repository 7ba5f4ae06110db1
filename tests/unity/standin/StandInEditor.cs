// The controls of the Unity stand-in: NOT part of Unity's API. Tests and the
// host program use them to tick the editor loop, build scenes, name the
// project's script assemblies and read what the package made the editor do.
using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Reflection;
using System.Threading;
using UnityEditor;
using UnityEngine;

namespace Tessaline.StandIn
{
    public sealed class StandInScene
    {
        public string name;
        public bool loaded = true;
        public readonly List<GameObject> roots = new List<GameObject>();
    }

    // Editor session state shared across domain reloads: the host hands one
    // instance to every domain it creates.
    public sealed class SessionStore : MarshalByRefObject
    {
        private readonly Dictionary<string, bool> bools_ = new Dictionary<string, bool>();
        public bool GetBool(string key, bool fallback) { lock (bools_) { bool v; return bools_.TryGetValue(key, out v) ? v : fallback; } }
        public void SetBool(string key, bool value) { lock (bools_) bools_[key] = value; }
        public override object InitializeLifetimeService() { return null; }
    }

    // What the immediate-mode UI drew in the last OnGUI, and what the test
    // wants it to answer (buttons pressed, toggles flipped, text typed).
    public sealed class StandInGui
    {
        public readonly List<string> Shown = new List<string>();
        public readonly HashSet<string> Press = new HashSet<string>();
        public readonly Dictionary<string, bool> SetToggle = new Dictionary<string, bool>();
        public readonly Dictionary<string, string> Type = new Dictionary<string, string>();

        internal bool Button(string text) { Shown.Add("[" + text + "]"); return Press.Remove(text); }
        internal void Label(string label, string label2) { Shown.Add(label + ": " + label2); }
        internal void Help(string message, MessageType type) { Shown.Add(type + ": " + message); }

        internal bool Toggle(string label, bool value)
        {
            bool v;
            if (SetToggle.TryGetValue(label, out v)) { SetToggle.Remove(label); value = v; }
            Shown.Add(label + " = " + value);
            return value;
        }

        internal string Text(string label, string text)
        {
            string v;
            if (Type.TryGetValue(label, out v)) { Type.Remove(label); text = v; }
            Shown.Add(label + " = \"" + text + "\"");
            return text;
        }
    }

    // Posts to the ticked loop, as Unity's main-thread context does.
    internal sealed class EditorLoopContext : SynchronizationContext
    {
        internal readonly ConcurrentQueue<KeyValuePair<SendOrPostCallback, object>> Posted =
            new ConcurrentQueue<KeyValuePair<SendOrPostCallback, object>>();

        public override void Post(SendOrPostCallback d, object state) { Posted.Enqueue(new KeyValuePair<SendOrPostCallback, object>(d, state)); }

        public override void Send(SendOrPostCallback d, object state)
        {
            if (Thread.CurrentThread == StandInEditor.MainThread) d(state);
            else throw new NotSupportedException("Send from another thread would block on the editor loop");
        }

        public override SynchronizationContext CreateCopy() { return this; }
    }

    public sealed class StandInUndoGroup
    {
        public string Name = "";
        public readonly List<string> Steps = new List<string>();
    }

    public static class StandInEditor
    {
        public static readonly string[] BuiltInMenuItems =
        {
            "Edit/Play", "Edit/Pause", "Edit/Step", "Edit/Undo", "Edit/Redo", "Edit/Select All",
            "Edit/Frame Selected", "Edit/Duplicate", "Edit/Delete", "Assets/Refresh", "File/Save",
            "File/Save Project", "File/Build Settings...", "GameObject/Create Empty", "Window/General/Console",
        };

        private static readonly object logLock_ = new object();
        private static EditorLoopContext context_;
        private static bool? pendingPlay_;

        public static Thread MainThread { get; private set; }
        public static readonly List<StandInScene> Scenes = new List<StandInScene>();
        public static StandInScene ActiveScene;
        public static readonly List<string> MenuItemsRun = new List<string>();
        public static readonly List<bool> PlayModeSets = new List<bool>();
        public static readonly List<string> UndoSteps = new List<string>();
        public static readonly List<UnityEngine.Object> Dirty = new List<UnityEngine.Object>();
        public static readonly List<string> Calls = new List<string>();
        public static readonly List<KeyValuePair<string, string>> Logs = new List<KeyValuePair<string, string>>();
        public static readonly List<UnityEditor.Compilation.Assembly> ScriptAssemblies = new List<UnityEditor.Compilation.Assembly>();
        // The editor-only assemblies of the stand-in project and the package, as their
        // asmdefs and Editor folders make them: their behaviours cannot be components.
        public static readonly HashSet<string> EditorOnlyAssemblies = new HashSet<string>
        {
            "Assembly-CSharp-Editor", "Velmora.Tessaline.Editor", "Velmora.Tessaline.Editor.Tests", "Velmora.Tessaline.Samples.KeysFromScripts",
        };
        public static readonly Dictionary<string, object> Prefs = new Dictionary<string, object>();
        public static StandInGui Gui = new StandInGui();
        public static SessionStore Session = new SessionStore();
        public static int TemporaryTextures, TextureApplies, SettingsRepaints;

        // Which editor process this is (Unity's AssetDatabase, ProcessService and Application say).
        public static bool ImportWorker, BatchMode;
        public static UnityEditor.MPE.ProcessLevel Level = UnityEditor.MPE.ProcessLevel.Main;
        public static UnityEngine.RuntimePlatform Platform = UnityEngine.RuntimePlatform.LinuxEditor;
        // Application.unityVersion, and whether the user works in this editor now
        // (InternalEditorUtility.isApplicationActive): the window has the focus.
        public static string UnityVersion = "6000.0.23f1";
        public static bool ApplicationActive = true;

        // Undo groups as Unity keeps them: the current group advances only on an
        // input event (UserInput) or Undo.IncrementCurrentGroup; every recorded step
        // joins the current group.
        public static readonly List<StandInUndoGroup> UndoGroups = new List<StandInUndoGroup> { new StandInUndoGroup() };
        // Objects of prefab instances, and the ones whose modifications were recorded
        // as overrides (without that, Unity drops the change).
        public static readonly HashSet<UnityEngine.Object> PrefabInstanceParts = new HashSet<UnityEngine.Object>();
        public static readonly List<UnityEngine.Object> PrefabOverridesRecorded = new List<UnityEngine.Object>();
        // Packages by name, with where they came from; their sources read "Packages/<name>/…".
        public static readonly Dictionary<string, UnityEditor.PackageManager.PackageSource> Packages =
            new Dictionary<string, UnityEditor.PackageManager.PackageSource>();

        // EditorApplication.SignalTick: how often it was called, from any thread, and
        // the event a throttled loop waits on.
        private static int signals_;
        private static readonly AutoResetEvent signalled_ = new AutoResetEvent(false);
        public static int Signals { get { return Volatile.Read(ref signals_); } }
        public static event Action Signalled;
        public static UnityEngine.Object Selected;
        public static bool Playing, Paused, PlayingOrWillChange;

        // Called with (level, text) for every console line, on the thread that logged it.
        public static event Action<string, string> LogWritten;

        // Makes the calling thread the editor's main thread, with its context.
        public static void Start()
        {
            MainThread = Thread.CurrentThread;
            context_ = new EditorLoopContext();
            SynchronizationContext.SetSynchronizationContext(context_);
        }

        // Forgets everything: a fresh editor with one empty scene.
        public static void Reset()
        {
            Start();
            Scenes.Clear();
            NewScene("Untitled");
            MenuItemsRun.Clear(); PlayModeSets.Clear(); UndoSteps.Clear(); Dirty.Clear(); Calls.Clear();
            lock (logLock_) Logs.Clear();
            ScriptAssemblies.Clear();
            Prefs.Clear();
            Gui = new StandInGui();
            Session = new SessionStore();
            TemporaryTextures = TextureApplies = SettingsRepaints = 0;
            ImportWorker = BatchMode = false;
            Level = UnityEditor.MPE.ProcessLevel.Main;
            Platform = UnityEngine.RuntimePlatform.LinuxEditor;
            UnityVersion = "6000.0.23f1";
            ApplicationActive = true;
            UndoGroups.Clear();
            UndoGroups.Add(new StandInUndoGroup());
            PrefabInstanceParts.Clear(); PrefabOverridesRecorded.Clear();
            Packages.Clear();
            Interlocked.Exchange(ref signals_, 0);
            signalled_.Reset();
            Signalled = null;
            Selected = null;
            Playing = Paused = PlayingOrWillChange = false;
            pendingPlay_ = null;
            EditorApplication.update = null;
            EditorApplication.delayCall = null;
            Selection.selectionChanged = null;
        }

        // One editor frame: posted continuations, play-mode changes, update, delayCall.
        public static void Tick()
        {
            RequireMainThread();
            KeyValuePair<SendOrPostCallback, object> item;
            int n = context_.Posted.Count;
            while (n-- > 0 && context_.Posted.TryDequeue(out item)) item.Key(item.Value);
            if (pendingPlay_.HasValue)
            {
                bool play = pendingPlay_.Value;
                pendingPlay_ = null;
                EditorApplication.RaisePlayModeStateChanged(play ? PlayModeStateChange.ExitingEditMode : PlayModeStateChange.ExitingPlayMode);
                Playing = play;
                if (!play) Paused = false;
                EditorApplication.RaisePlayModeStateChanged(play ? PlayModeStateChange.EnteredPlayMode : PlayModeStateChange.EnteredEditMode);
            }
            var update = EditorApplication.update;
            if (update != null) update();
            var delay = EditorApplication.delayCall;
            EditorApplication.delayCall = null;
            if (delay != null) delay();
        }

        // Ticks until the condition holds or the deadline passes; returns whether it held.
        public static bool TickUntil(Func<bool> condition, double seconds)
        {
            var deadline = DateTime.UtcNow.AddSeconds(seconds);
            while (true)
            {
                Tick();
                if (condition()) return true;
                if (DateTime.UtcNow > deadline) return false;
                Thread.Sleep(2);
            }
        }

        // An idle editor in the background: ticks when SignalTick was called, or
        // after `idleMs` without one. Returns whether a signal woke it.
        public static bool TickThrottled(int idleMs)
        {
            bool woken = signalled_.WaitOne(idleMs);
            Tick();
            return woken;
        }

        internal static void Signal()
        {
            Interlocked.Increment(ref signals_);
            signalled_.Set();
            var h = Signalled;
            if (h != null) h();
        }

        // A click or key press in the editor: the undo group advances, as Unity's does.
        public static void UserInput() { UnityEditor.Undo.IncrementCurrentGroup(); }

        public static StandInUndoGroup CurrentUndoGroup { get { return UndoGroups[UndoGroups.Count - 1]; } }

        public static void MakePrefabInstance(GameObject go)
        {
            PrefabInstanceParts.Add(go);
            foreach (var c in go.GetComponents(typeof(Component))) PrefabInstanceParts.Add(c);
        }

        // An assembly of a package: its sources under Packages/<package>/.
        public static void PackageAssembly(string name, string package, UnityEditor.PackageManager.PackageSource source)
        {
            Packages[package] = source;
            ProjectAssembly(name, "Packages/" + package + "/Runtime/" + name + ".cs");
        }

        public static void Quit() { EditorApplication.RaiseQuitting(); }
        public static void BeforeReload() { AssemblyReloadEvents.RaiseBefore(); }

        public static void RequireMainThread()
        {
            if (MainThread != null && Thread.CurrentThread != MainThread)
                throw new InvalidOperationException("UnityEditor and UnityEngine.Object APIs can only be called from the main thread");
        }

        public static StandInScene NewScene(string name)
        {
            var s = new StandInScene { name = name };
            Scenes.Add(s);
            ActiveScene = s;
            return s;
        }

        // Builds "a/b/c" under the active scene, reusing what exists; returns the last object.
        public static GameObject Make(string path, params Type[] components)
        {
            Transform at = null;
            GameObject go = null;
            foreach (var part in path.Split('/'))
            {
                Transform found = null;
                if (at == null)
                {
                    foreach (var r in ActiveScene.roots) if (r.name == part) { found = r.transform; break; }
                }
                else found = at.Find(part);
                if (found == null)
                {
                    go = new GameObject(part);
                    if (at != null) go.transform.SetParent(at);
                    found = go.transform;
                }
                at = found;
                go = found.gameObject;
            }
            foreach (var c in components) go.AddComponent(c);
            return go;
        }

        public static void ProjectAssembly(string name, params string[] sourceFiles)
        {
            ScriptAssemblies.Add(new UnityEditor.Compilation.Assembly(name, "Library/ScriptAssemblies/" + name + ".dll",
                sourceFiles, new string[0], new UnityEditor.Compilation.Assembly[0], new string[0],
                UnityEditor.Compilation.AssemblyFlags.None));
        }

        public static void Select(UnityEngine.Object obj)
        {
            RequireMainThread();
            Selected = obj;
            var h = Selection.selectionChanged;
            if (h != null) h();
        }

        public static void Record(string call) { Calls.Add(call); }

        public static void WriteLog(string level, object message)
        {
            var text = message == null ? "Null" : message.ToString();
            lock (logLock_) Logs.Add(new KeyValuePair<string, string>(level, text));
            var h = LogWritten;
            if (h != null) h(level, text);
        }

        public static List<string> LogsOf(string level)
        {
            var found = new List<string>();
            lock (logLock_) foreach (var l in Logs) if (l.Key == level) found.Add(l.Value);
            return found;
        }

        public static bool SessionGetBool(string key, bool fallback) { return Session.GetBool(key, fallback); }
        public static void SessionSetBool(string key, bool value) { Session.SetBool(key, value); }

        internal static void RequestPlayMode(bool value)
        {
            PlayModeSets.Add(value);
            PlayingOrWillChange = value;
            if (value != Playing) pendingPlay_ = value;
            else pendingPlay_ = null;
        }

        internal static void SetPaused(bool value)
        {
            if (Paused == value) return;
            Paused = value;
            EditorApplication.RaisePauseStateChanged(value ? PauseState.Paused : PauseState.Unpaused);
        }

        internal static void AddToActiveScene(GameObject go)
        {
            if (ActiveScene == null) NewScene("Untitled");
            ActiveScene.roots.Add(go);
            go.scene_ = new UnityEngine.SceneManagement.Scene { data_ = ActiveScene };
            EditorApplication.RaiseHierarchyChanged();
        }

        internal static void Reparent(Transform child, Transform parent)
        {
            if (child.parent_ != null) child.parent_.children_.Remove(child);
            else foreach (var s in Scenes) s.roots.Remove(child.gameObject);
            child.parent_ = parent;
            if (parent != null) parent.children_.Add(child);
            else ActiveScene.roots.Add(child.gameObject);
            EditorApplication.RaiseHierarchyChanged();
        }

        internal static void Destroy(GameObject go)
        {
            var t = go.transform;
            if (t.parent_ != null) t.parent_.children_.Remove(t);
            foreach (var s in Scenes) s.roots.Remove(go);
            EditorApplication.RaiseHierarchyChanged();
        }

        internal static GameObject FindActive(string name)
        {
            foreach (var s in Scenes)
                foreach (var r in s.roots)
                {
                    var found = FindActiveIn(r, name);
                    if (found != null) return found;
                }
            return null;
        }

        private static GameObject FindActiveIn(GameObject go, string name)
        {
            if (!go.activeSelf) return null;
            if (go.name == name) return go;
            foreach (Transform c in go.transform)
            {
                var found = FindActiveIn(c.gameObject, name);
                if (found != null) return found;
            }
            return null;
        }

        internal static bool RunMenuItem(string path)
        {
            foreach (var b in BuiltInMenuItems)
            {
                if (b != path) continue;
                MenuItemsRun.Add(path);
                if (path == "Edit/Play") RequestPlayMode(!PlayingOrWillChange);
                if (path == "Edit/Pause") SetPaused(!Paused);
                return true;
            }
            MethodInfo run = null, validate = null;
            foreach (var m in TypeCache.GetMethodsWithAttribute<MenuItem>())
                foreach (MenuItem a in m.GetCustomAttributes(typeof(MenuItem), false))
                {
                    if (StripShortcut(a.menuItem) != path) continue;
                    if (a.validate) validate = m; else run = m;
                }
            if (run == null) return false;
            if (validate != null && !(bool)validate.Invoke(null, null)) return false;
            MenuItemsRun.Add(path);
            run.Invoke(null, run.GetParameters().Length == 0 ? null : new object[] { null });
            return true;
        }

        private static string StripShortcut(string item)
        {
            int space = item.LastIndexOf(' ');
            if (space < 0 || space == item.Length - 1) return item;
            char c = item[space + 1];
            return c == '%' || c == '#' || c == '&' || c == '_' ? item.Substring(0, space) : item;
        }
    }
}
