// Test double of UnityEngine's object model; see README.md.
using System;
using System.Collections;
using System.Collections.Generic;
using Tessaline.StandIn;

namespace UnityEngine
{
    public class Object
    {
        private string name_ = "";
        internal bool destroyed_;

        // A component's name is its game object's, as in Unity.
        public string name
        {
            get { ThrowIfDestroyed(); var c = this as Component; return c != null && c.owner_ != null ? c.owner_.name : name_; }
            set { ThrowIfDestroyed(); var c = this as Component; if (c != null && c.owner_ != null) c.owner_.name = value; else name_ = value ?? ""; }
        }

        internal void ThrowIfDestroyed()
        {
            if (destroyed_) throw new MissingReferenceException("The object of type '" + GetType().Name + "' has been destroyed.");
        }

        public static void DestroyImmediate(Object obj)
        {
            if (obj == null) return;
            var go = obj as GameObject;
            if (go != null) StandInEditor.Destroy(go);
            obj.destroyed_ = true;
        }

        public static implicit operator bool(Object exists) { return !ReferenceEquals(exists, null) && !exists.destroyed_; }

        public static bool operator ==(Object x, Object y)
        {
            bool xNull = ReferenceEquals(x, null) || x.destroyed_;
            bool yNull = ReferenceEquals(y, null) || y.destroyed_;
            if (xNull || yNull) return xNull && yNull;
            return ReferenceEquals(x, y);
        }

        public static bool operator !=(Object x, Object y) { return !(x == y); }
        public override bool Equals(object other) { return this == (other as Object); }
        public override int GetHashCode() { return base.GetHashCode(); }
        public override string ToString() { return name_ + " (" + GetType().FullName + ")"; }
    }

    public class MissingReferenceException : SystemException
    {
        public MissingReferenceException() { }
        public MissingReferenceException(string message) : base(message) { }
        public MissingReferenceException(string message, Exception innerException) : base(message, innerException) { }
    }

    public class YieldInstruction { }

    public sealed class Coroutine : YieldInstruction
    {
        internal Coroutine() { }
    }

    public class Component : Object
    {
        internal GameObject owner_;

        public GameObject gameObject { get { ThrowIfDestroyed(); return owner_; } }
        public Transform transform { get { return gameObject.transform; } }
        public Component GetComponent(Type type) { return gameObject.GetComponent(type); }
        public Component GetComponent(string type) { return gameObject.GetComponent(type); }
        public T GetComponent<T>() { return gameObject.GetComponent<T>(); }
        public bool TryGetComponent<T>(out T component) { return gameObject.TryGetComponent(out component); }
        public Component[] GetComponents(Type type) { return gameObject.GetComponents(type); }
        public T[] GetComponents<T>() { return gameObject.GetComponents<T>(); }
        public void SendMessage(string methodName) { StandInEditor.Record("SendMessage " + methodName); }
        public void SendMessageUpwards(string methodName) { StandInEditor.Record("SendMessageUpwards " + methodName); }
        public void BroadcastMessage(string methodName) { StandInEditor.Record("BroadcastMessage " + methodName); }
        public string tag { get; set; }
    }

    public class Behaviour : Component
    {
        private bool enabled_ = true;
        public bool enabled { get { return enabled_; } set { enabled_ = value; } }
    }

    public class MonoBehaviour : Behaviour
    {
        public void Invoke(string methodName, float time) { StandInEditor.Record("Invoke " + methodName); }
        public void InvokeRepeating(string methodName, float time, float repeatRate) { StandInEditor.Record("InvokeRepeating " + methodName); }
        public void CancelInvoke() { }
        public Coroutine StartCoroutine(string methodName) { StandInEditor.Record("StartCoroutine " + methodName); return new Coroutine(); }
        public Coroutine StartCoroutine(IEnumerator routine) { StandInEditor.Record("StartCoroutine"); return new Coroutine(); }
    }

    public sealed class Camera : Behaviour
    {
        private float fieldOfView_ = 60f;
        public float fieldOfView { get { return fieldOfView_; } set { fieldOfView_ = value; } }
        public bool orthographic { get; set; }
    }

    public sealed class Light : Behaviour
    {
        private float intensity_ = 1f;
        public float intensity { get { return intensity_; } set { intensity_ = value; } }
        private Color color_ = new Color(1f, 1f, 1f, 1f);
        public Color color { get { return color_; } set { color_ = value; } }
    }

    public class Transform : Component, IEnumerable
    {
        protected Transform() { }

        internal Transform parent_;
        private Vector3 localPosition_;
        private Vector3 localEulerAngles_;
        private Vector3 localScale_ = Vector3.one;

        // Unity derives the angles from localRotation; the stand-in keeps them, which
        // is all a key's path into them needs.
        public Vector3 localPosition { get { return localPosition_; } set { localPosition_ = value; } }
        public Vector3 localEulerAngles { get { return localEulerAngles_; } set { localEulerAngles_ = value; } }
        public Vector3 localScale { get { return localScale_; } set { localScale_ = value; } }
        public Vector3 lossyScale { get { return localScale_; } }
        internal readonly List<Transform> children_ = new List<Transform>();

        public Transform parent { get { return parent_; } set { SetParent(value); } }
        public int childCount { get { return children_.Count; } }
        public Transform GetChild(int index) { return children_[index]; }

        public void SetParent(Transform p)
        {
            StandInEditor.Reparent(this, p);
        }

        public Transform Find(string n)
        {
            if (n == null) throw new ArgumentNullException("n");
            Transform at = this;
            foreach (var part in n.Split('/'))
            {
                Transform next = null;
                foreach (var c in at.children_)
                    if (c.gameObject.name == part) { next = c; break; }
                if (next == null) return null;
                at = next;
            }
            return at;
        }

        public IEnumerator GetEnumerator() { return children_.GetEnumerator(); }
    }

    public sealed class GameObject : Object
    {
        private readonly List<Component> components_ = new List<Component>();
        private bool activeSelf_ = true;
        internal UnityEngine.SceneManagement.Scene scene_;

        public GameObject() : this("New Game Object") { }

        public GameObject(string name)
        {
            this.name = name;
            var t = (Transform)Activator.CreateInstance(typeof(Transform), true);
            t.owner_ = this;
            components_.Add(t);
            StandInEditor.AddToActiveScene(this);
        }

        public Transform transform { get { ThrowIfDestroyed(); return (Transform)components_[0]; } }
        public bool activeSelf { get { return activeSelf_; } }

        public bool activeInHierarchy
        {
            get
            {
                for (var t = transform; t != null; t = t.parent_)
                    if (!t.gameObject.activeSelf_) return false;
                return true;
            }
        }

        public void SetActive(bool value) { activeSelf_ = value; }

        public Component AddComponent(Type componentType)
        {
            // Unity adds a script only from an assembly the player can hold too.
            if (typeof(MonoBehaviour).IsAssignableFrom(componentType) && StandInEditor.EditorOnlyAssemblies.Contains(componentType.Assembly.GetName().Name))
            {
                Debug.LogError("Can't add script behaviour '" + componentType.Name + "' because it is an editor script.");
                return null;
            }
            var c = (Component)Activator.CreateInstance(componentType);
            c.owner_ = this;
            components_.Add(c);
            return c;
        }

        public T AddComponent<T>() where T : Component { return (T)AddComponent(typeof(T)); }

        public Component GetComponent(Type type)
        {
            foreach (var c in components_) if (type.IsInstanceOfType(c)) return c;
            return null;
        }

        public Component GetComponent(string type)
        {
            foreach (var c in components_) if (c.GetType().Name == type) return c;
            return null;
        }

        public T GetComponent<T>() { return (T)(object)GetComponent(typeof(T)); }

        public bool TryGetComponent<T>(out T component)
        {
            component = GetComponent<T>();
            return component != null;
        }

        public Component[] GetComponents(Type type) { return components_.FindAll(type.IsInstanceOfType).ToArray(); }

        public T[] GetComponents<T>()
        {
            var found = new List<T>();
            foreach (var c in components_) if (c is T) found.Add((T)(object)c);
            return found.ToArray();
        }

        public static GameObject Find(string name) { return StandInEditor.FindActive(name); }
    }

    public enum RuntimePlatform { OSXEditor = 0, OSXPlayer = 1, WindowsPlayer = 2, WindowsEditor = 7, LinuxPlayer = 13, LinuxEditor = 16 }

    public class Application
    {
        public static bool isBatchMode { get { return StandInEditor.BatchMode; } }
        public static RuntimePlatform platform { get { return StandInEditor.Platform; } }
        // Thread-safe in Unity (a compile-time constant of the editor).
        public static string unityVersion { get { return StandInEditor.UnityVersion; } }
    }

    public class Debug
    {
        public static void Log(object message) { StandInEditor.WriteLog("log", message); }
        public static void Log(object message, Object context) { StandInEditor.WriteLog("log", message); }
        public static void LogWarning(object message) { StandInEditor.WriteLog("warning", message); }
        public static void LogWarning(object message, Object context) { StandInEditor.WriteLog("warning", message); }
        public static void LogError(object message) { StandInEditor.WriteLog("error", message); }
        public static void LogError(object message, Object context) { StandInEditor.WriteLog("error", message); }
        public static void LogException(Exception exception) { StandInEditor.WriteLog("exception", exception); }
    }
}
