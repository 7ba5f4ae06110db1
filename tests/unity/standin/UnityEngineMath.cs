// Test double of UnityEngine's vector and rotation structs; see README.md.
// Only their shape: public float fields, as Unity declares them, no arithmetic;
// ToString as Unity writes them, for the tests' messages.
using System.Globalization;

namespace UnityEngine
{
    internal static class MathText
    {
        public static string Of(params float[] parts)
        {
            var texts = new string[parts.Length];
            for (int i = 0; i < parts.Length; ++i) texts[i] = parts[i].ToString("F2", CultureInfo.InvariantCulture);
            return "(" + string.Join(", ", texts) + ")";
        }
    }

    public partial struct Vector2
    {
        public float x;
        public float y;
        public Vector2(float x, float y) { this.x = x; this.y = y; }
        public override string ToString() { return MathText.Of(x, y); }
    }

    public partial struct Vector3
    {
        public float x;
        public float y;
        public float z;
        public Vector3(float x, float y, float z) { this.x = x; this.y = y; this.z = z; }
        public override string ToString() { return MathText.Of(x, y, z); }
        public static Vector3 one { get { return new Vector3(1f, 1f, 1f); } }
    }

    public partial struct Vector4
    {
        public float x;
        public float y;
        public float z;
        public float w;
        public Vector4(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
        public override string ToString() { return MathText.Of(x, y, z, w); }
    }

    public partial struct Quaternion
    {
        public float x;
        public float y;
        public float z;
        public float w;
        public Quaternion(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
        public static Quaternion identity { get { return new Quaternion(0f, 0f, 0f, 1f); } }
    }
}
