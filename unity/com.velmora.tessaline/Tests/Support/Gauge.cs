using System.Collections.Generic;
using UnityEngine;

namespace Velmora.Tessaline.Tests
{
    public enum GaugeMode { Off, Slow, Fast }

    // The component the tests' keys drive. Behaviours live here, in an assembly that
    // is not editor-only, in a file of their name: Unity adds no other as a component.
    public class Gauge : MonoBehaviour
    {
        public float level;
        public int count;
        public double precise;
        public bool on;
        public GaugeMode mode;
        public string label = "";
        public readonly int fixedValue = 3;
        public Vector3Like notConvertible;
        public Vector2 size;
        public Vector4 weights;
        public Rect area;
        public Quaternion turn;
        public static int StaticCount;
        public static Vector3 StaticOffset;
        public static readonly List<string> Calls = new List<string>();

        public float Level { get { return level; } set { level = value; } }
        public int ReadOnly { get { return count; } }
        public Vector2 Centre { get { return size; } }
        public float Broken { get { throw new System.InvalidOperationException("gauge broken"); } set { throw new System.InvalidOperationException("gauge broken"); } }

        public void Ping() { Calls.Add("Ping"); }
        public void Ping(int times) { Calls.Add("Ping " + times); }
        public void SetLevel(float value) { Calls.Add("SetLevel " + value.ToString(System.Globalization.CultureInfo.InvariantCulture)); }
        public void SetCount(int value) { Calls.Add("SetCount " + value); }
        public void SetMode(GaugeMode value) { Calls.Add("SetMode " + value); }
        public void Toggle(bool value) { Calls.Add("Toggle " + value); }
        public void Take(decimal value) { Calls.Add("Take " + value.ToString(System.Globalization.CultureInfo.InvariantCulture)); }
#if UNITY_EDITOR
        public void Seen(TessalineEvent e) { Calls.Add("Seen " + e.Kind + " " + e.State + " " + e.GetString("value", "-")); }
#endif
        public void TwoArgs(int a, int b) { Calls.Add("TwoArgs"); }
        public void Fail() { throw new System.InvalidOperationException("gauge broken"); }
        private void Secret() { Calls.Add("Secret"); }
        public static void StaticPing() { Calls.Add("StaticPing"); }
        private static void StaticSecret() { Calls.Add("StaticSecret"); }
    }

    public struct Vector3Like { public float x, y, z; }
}
