// Test double of the UnityEditor API the package uses; see README.md.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using Tessaline.StandIn;

namespace UnityEditor
{
    public enum PlayModeStateChange { EnteredEditMode = 0, ExitingEditMode = 1, EnteredPlayMode = 2, ExitingPlayMode = 3 }

    public enum PauseState { Paused = 0, Unpaused = 1 }

    public enum MessageType { None = 0, Info = 1, Warning = 2, Error = 3 }

    public enum SettingsScope { User = 0, Project = 1 }

    public sealed class EditorApplication
    {
        public delegate void CallbackFunction();

        public static CallbackFunction update;
        public static CallbackFunction delayCall;
        public static event Action<PlayModeStateChange> playModeStateChanged;
        public static event Action<PauseState> pauseStateChanged;
        public static event Action quitting;
        public static event Func<bool> wantsToQuit;
        public static event Action hierarchyChanged;

        public static bool isPlaying
        {
            get { StandInEditor.RequireMainThread(); return StandInEditor.Playing; }
            set { StandInEditor.RequireMainThread(); StandInEditor.RequestPlayMode(value); }
        }

        public static bool isPaused
        {
            get { StandInEditor.RequireMainThread(); return StandInEditor.Paused; }
            set { StandInEditor.RequireMainThread(); StandInEditor.SetPaused(value); }
        }

        public static bool isPlayingOrWillChangePlaymode { get { StandInEditor.RequireMainThread(); return StandInEditor.PlayingOrWillChange; } }
        public static bool isCompiling { get { return false; } }
        public static bool isUpdating { get { return false; } }
        public static void EnterPlaymode() { isPlaying = true; }
        public static void ExitPlaymode() { isPlaying = false; }

        public static bool ExecuteMenuItem(string menuItemPath)
        {
            StandInEditor.RequireMainThread();
            return StandInEditor.RunMenuItem(menuItemPath);
        }

        // Internal in Unity too, and thread-safe: wakes the editor loop for one tick.
        internal static void SignalTick() { StandInEditor.Signal(); }

        internal static void RaisePlayModeStateChanged(PlayModeStateChange change) { var h = playModeStateChanged; if (h != null) h(change); }
        internal static void RaisePauseStateChanged(PauseState state) { var h = pauseStateChanged; if (h != null) h(state); }
        internal static void RaiseQuitting() { var h = quitting; if (h != null) h(); }
        internal static void RaiseHierarchyChanged() { var h = hierarchyChanged; if (h != null) h(); }
        internal static bool HasWantsToQuit() { return wantsToQuit != null; }
    }

    public static class AssemblyReloadEvents
    {
        public delegate void AssemblyReloadCallback();
        public static event AssemblyReloadCallback beforeAssemblyReload;
        public static event AssemblyReloadCallback afterAssemblyReload;
        internal static void RaiseBefore() { var h = beforeAssemblyReload; if (h != null) h(); }
        internal static void RaiseAfter() { var h = afterAssemblyReload; if (h != null) h(); }
    }

    [AttributeUsage(AttributeTargets.Class)]
    public class InitializeOnLoadAttribute : Attribute { }

    [AttributeUsage(AttributeTargets.Method)]
    public class InitializeOnLoadMethodAttribute : Attribute { }

    [AttributeUsage(AttributeTargets.Method, AllowMultiple = true)]
    public sealed class MenuItem : Attribute
    {
        public string menuItem;
        public bool validate;
        public int priority;
        public MenuItem(string itemName) : this(itemName, false) { }
        public MenuItem(string itemName, bool isValidateFunction) : this(itemName, isValidateFunction, 1000) { }
        public MenuItem(string itemName, bool isValidateFunction, int priority)
        {
            menuItem = itemName;
            validate = isValidateFunction;
            this.priority = priority;
        }
    }

    public sealed class MenuCommand
    {
        public UnityEngine.Object context;
        public int userData;
        public MenuCommand(UnityEngine.Object inContext) { context = inContext; }
    }

    public sealed class Selection
    {
        public static Action selectionChanged;

        public static UnityEngine.GameObject activeGameObject
        {
            get { StandInEditor.RequireMainThread(); return StandInEditor.Selected as UnityEngine.GameObject; }
            set { StandInEditor.Select(value); }
        }

        public static UnityEngine.Object activeObject
        {
            get { StandInEditor.RequireMainThread(); return StandInEditor.Selected; }
            set { StandInEditor.Select(value); }
        }
    }

    public class Undo
    {
        public static void RecordObject(UnityEngine.Object objectToUndo, string name)
        {
            StandInEditor.RequireMainThread();
            StandInEditor.UndoSteps.Add(objectToUndo.name + ": " + name);
            StandInEditor.CurrentUndoGroup.Steps.Add(objectToUndo.name + ": " + name);
        }

        public static void IncrementCurrentGroup()
        {
            StandInEditor.RequireMainThread();
            if (StandInEditor.CurrentUndoGroup.Steps.Count == 0) StandInEditor.UndoGroups.RemoveAt(StandInEditor.UndoGroups.Count - 1);
            StandInEditor.UndoGroups.Add(new StandInUndoGroup());
        }

        public static int GetCurrentGroup() { StandInEditor.RequireMainThread(); return StandInEditor.UndoGroups.Count - 1; }

        public static void SetCurrentGroupName(string name) { StandInEditor.RequireMainThread(); StandInEditor.CurrentUndoGroup.Name = name; }

        // Folds every group after groupIndex into it.
        public static void CollapseUndoOperations(int groupIndex)
        {
            StandInEditor.RequireMainThread();
            var groups = StandInEditor.UndoGroups;
            if (groupIndex < 0 || groupIndex >= groups.Count) return;
            while (groups.Count > groupIndex + 1)
            {
                groups[groupIndex].Steps.AddRange(groups[groupIndex + 1].Steps);
                groups.RemoveAt(groupIndex + 1);
            }
        }
    }

    public sealed class PrefabUtility
    {
        public static bool IsPartOfPrefabInstance(UnityEngine.Object componentOrGameObject)
        {
            StandInEditor.RequireMainThread();
            return StandInEditor.PrefabInstanceParts.Contains(componentOrGameObject);
        }

        public static void RecordPrefabInstancePropertyModifications(UnityEngine.Object targetObject)
        {
            StandInEditor.RequireMainThread();
            if (StandInEditor.PrefabInstanceParts.Contains(targetObject)) StandInEditor.PrefabOverridesRecorded.Add(targetObject);
        }
    }

    public sealed class AssetDatabase
    {
        public static bool IsAssetImportWorkerProcess() { return StandInEditor.ImportWorker; }
    }

    public class EditorUtility
    {
        public static void SetDirty(UnityEngine.Object target)
        {
            StandInEditor.RequireMainThread();
            StandInEditor.Dirty.Add(target);
        }
    }

    public sealed class EditorPrefs
    {
        public static bool GetBool(string key) { return GetBool(key, false); }
        public static bool GetBool(string key, bool defaultValue) { StandInEditor.RequireMainThread(); object v; return StandInEditor.Prefs.TryGetValue(key, out v) ? (bool)v : defaultValue; }
        public static void SetBool(string key, bool value) { StandInEditor.RequireMainThread(); StandInEditor.Prefs[key] = value; }
        public static string GetString(string key) { return GetString(key, ""); }
        public static string GetString(string key, string defaultValue) { StandInEditor.RequireMainThread(); object v; return StandInEditor.Prefs.TryGetValue(key, out v) ? (string)v : defaultValue; }
        public static void SetString(string key, string value) { StandInEditor.RequireMainThread(); StandInEditor.Prefs[key] = value; }
        public static int GetInt(string key) { return GetInt(key, 0); }
        public static int GetInt(string key, int defaultValue) { StandInEditor.RequireMainThread(); object v; return StandInEditor.Prefs.TryGetValue(key, out v) ? (int)v : defaultValue; }
        public static void SetInt(string key, int value) { StandInEditor.RequireMainThread(); StandInEditor.Prefs[key] = value; }
    }

    // Survives domain reloads and ends with the editor; the stand-in keeps it in
    // the hosting process (StandInEditor.Session), outside the reloaded domain.
    public class SessionState
    {
        public static bool GetBool(string key, bool defaultValue) { StandInEditor.RequireMainThread(); return StandInEditor.SessionGetBool(key, defaultValue); }
        public static void SetBool(string key, bool value) { StandInEditor.RequireMainThread(); StandInEditor.SessionSetBool(key, value); }
    }

    public class SettingsProvider
    {
        public Action<string> guiHandler { get; set; }
        public string settingsPath { get; private set; }
        public SettingsScope scope { get; private set; }
        public IEnumerable<string> keywords { get; set; }
        public string label { get; set; }

        public SettingsProvider(string path, SettingsScope scopes, IEnumerable<string> keywords = null)
        {
            settingsPath = path;
            scope = scopes;
            this.keywords = keywords;
            label = path.Substring(path.LastIndexOf('/') + 1);
        }

        public virtual void OnGUI(string searchContext)
        {
            if (guiHandler != null) guiHandler(searchContext);
        }
    }

    [AttributeUsage(AttributeTargets.Method)]
    public sealed class SettingsProviderAttribute : Attribute { }

    public static class SettingsService
    {
        public static void RepaintAllSettingsWindow() { StandInEditor.RequireMainThread(); StandInEditor.SettingsRepaints += 1; }
    }

    public sealed class EditorGUILayout
    {
        public static void LabelField(string label, string label2, params UnityEngine.GUILayoutOption[] options) { StandInEditor.Gui.Label(label, label2); }
        public static bool Toggle(string label, bool value, params UnityEngine.GUILayoutOption[] options) { return StandInEditor.Gui.Toggle(label, value); }
        public static string TextField(string label, string text, params UnityEngine.GUILayoutOption[] options) { return StandInEditor.Gui.Text(label, text); }
        public static void HelpBox(string message, MessageType type) { StandInEditor.Gui.Help(message, type); }
        public static void Space() { }
    }

    public static class TypeCache
    {
        public struct MethodCollection : IList<MethodInfo>
        {
            private readonly List<MethodInfo> items_;
            internal MethodCollection(List<MethodInfo> items) { items_ = items; }
            public MethodInfo this[int index] { get { return items_[index]; } set { throw new NotSupportedException(); } }
            public int Count { get { return items_.Count; } }
            public bool IsReadOnly { get { return true; } }
            public void Add(MethodInfo item) { throw new NotSupportedException(); }
            public void Clear() { throw new NotSupportedException(); }
            public bool Contains(MethodInfo item) { return items_.Contains(item); }
            public void CopyTo(MethodInfo[] array, int arrayIndex) { items_.CopyTo(array, arrayIndex); }
            public IEnumerator<MethodInfo> GetEnumerator() { return items_.GetEnumerator(); }
            public int IndexOf(MethodInfo item) { return items_.IndexOf(item); }
            public void Insert(int index, MethodInfo item) { throw new NotSupportedException(); }
            public bool Remove(MethodInfo item) { throw new NotSupportedException(); }
            public void RemoveAt(int index) { throw new NotSupportedException(); }
            IEnumerator IEnumerable.GetEnumerator() { return items_.GetEnumerator(); }
        }

        public static MethodCollection GetMethodsWithAttribute<T>() where T : Attribute
        {
            var found = new List<MethodInfo>();
            foreach (var asm in AppDomain.CurrentDomain.GetAssemblies())
            {
                Type[] types;
                try { types = asm.GetTypes(); } catch (ReflectionTypeLoadException) { continue; }
                foreach (var t in types)
                    foreach (var m in t.GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly))
                        if (m.IsDefined(typeof(T), false)) found.Add(m);
            }
            return new MethodCollection(found);
        }
    }
}

namespace UnityEditorInternal
{
    // A partial, non-static class in Unity too (Editor/Mono/InternalEditorUtility.bindings.cs).
    public partial class InternalEditorUtility
    {
        // Whether the editor is the application the user works in; main thread only.
        public static bool isApplicationActive { get { StandInEditor.RequireMainThread(); return StandInEditor.ApplicationActive; } }
    }
}

namespace UnityEditor.MPE
{
    public enum ProcessLevel { Undefined = 0, Main = 1, Secondary = 2 }

    public static class ProcessService
    {
        public static ProcessLevel level { get { return StandInEditor.Level; } }
    }
}

namespace UnityEditor.PackageManager
{
    public enum PackageSource { Unknown = 0, Registry = 1, BuiltIn = 2, Embedded = 3, Local = 4, Git = 5 }

    public sealed class PackageInfo
    {
        public string name { get; private set; }
        public PackageSource source { get; private set; }

        // The package an asset path ("Packages/<name>/…") lies in; null for Assets/ and unknown packages.
        public static PackageInfo FindForAssetPath(string assetPath)
        {
            if (assetPath == null) throw new ArgumentNullException("assetPath");
            var parts = assetPath.Replace('\\', '/').Split('/');
            PackageSource source;
            if (parts.Length < 3 || parts[0] != "Packages" || !StandInEditor.Packages.TryGetValue(parts[1], out source)) return null;
            return new PackageInfo { name = parts[1], source = source };
        }

        public static PackageInfo FindForAssembly(System.Reflection.Assembly assembly)
        {
            if (assembly == null) throw new ArgumentNullException("assembly");
            foreach (var a in StandInEditor.ScriptAssemblies)
                if (a.name == assembly.GetName().Name && a.sourceFiles.Length > 0) return FindForAssetPath(a.sourceFiles[0]);
            return null;
        }
    }
}

namespace UnityEditor.Compilation
{
    public enum AssembliesType { Editor = 0, Player = 1, PlayerWithoutTestAssemblies = 2 }

    [Flags]
    public enum AssemblyFlags { None = 0, EditorAssembly = 1 }

    public class Assembly
    {
        public string name { get; private set; }
        public string rootNamespace { get { return ""; } }
        public string outputPath { get; private set; }
        public string[] sourceFiles { get; private set; }
        public string[] defines { get { return new string[0]; } }
        public Assembly[] assemblyReferences { get { return new Assembly[0]; } }
        public string[] compiledAssemblyReferences { get { return new string[0]; } }
        public AssemblyFlags flags { get; private set; }

        public Assembly(string name, string outputPath, string[] sourceFiles, string[] defines,
                        Assembly[] assemblyReferences, string[] compiledAssemblyReferences, AssemblyFlags flags)
        {
            this.name = name;
            this.outputPath = outputPath;
            this.sourceFiles = sourceFiles;
            this.flags = flags;
        }
    }

    public static class CompilationPipeline
    {
        public static Assembly[] GetAssemblies() { return GetAssemblies(AssembliesType.Editor); }
        public static Assembly[] GetAssemblies(AssembliesType assembliesType) { return StandInEditor.ScriptAssemblies.ToArray(); }
    }
}
