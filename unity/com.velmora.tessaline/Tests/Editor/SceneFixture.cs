using System.Collections.Generic;
using UnityEngine;

namespace Velmora.Tessaline.Tests
{
    // Objects the tests make in the open scene and destroy again.
    internal sealed class SceneFixture
    {
        private readonly List<GameObject> roots_ = new List<GameObject>();

        public GameObject Make(string path)
        {
            Transform at = null;
            foreach (var part in path.Split('/'))
            {
                Transform found = null;
                if (at == null)
                {
                    foreach (var r in roots_) if (r.name == part) found = r.transform;
                }
                else found = at.Find(part);
                if (found == null)
                {
                    var go = new GameObject(part);
                    if (at == null) roots_.Add(go);
                    else go.transform.SetParent(at);
                    found = go.transform;
                }
                at = found;
            }
            return at.gameObject;
        }

        public T Add<T>(string path) where T : Component { return Make(path).AddComponent<T>(); }

        public void Destroy()
        {
            foreach (var r in roots_) Object.DestroyImmediate(r);
            roots_.Clear();
        }

        public static ActionRunner Runner()
        {
            return new ActionRunner(() => new ReflectionReach(new[] { typeof(Gauge).Assembly.GetName().Name }));
        }

        public static TessalineEvent Event(string kind, int state, params object[] settings)
        {
            var s = new Dictionary<string, object>();
            for (int i = 0; i + 1 < settings.Length; i += 2) s[(string)settings[i]] = settings[i + 1];
            return new TessalineEvent("ctx-" + kind, kind, s, state);
        }
    }
}
