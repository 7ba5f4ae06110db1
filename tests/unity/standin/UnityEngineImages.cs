// Test double of UnityEngine's textures, blits and PNG encoding; see README.md.
// Pixels are kept so that a blit really scales and EncodeToPNG writes a real PNG.
using System;
using System.IO;
using System.IO.Compression;
using System.Text;
using Tessaline.StandIn;

namespace UnityEngine
{
    public struct Color
    {
        public float r, g, b, a;
        public Color(float r, float g, float b, float a) { this.r = r; this.g = g; this.b = b; this.a = a; }
        public override string ToString() { return "RGBA" + MathText.Of(r, g, b, a); }
    }

    public struct Rect
    {
        private float x_, y_, width_, height_;
        public Rect(float x, float y, float width, float height) { x_ = x; y_ = y; width_ = width; height_ = height; }
        public float x { get { return x_; } set { x_ = value; } }
        public float y { get { return y_; } set { y_ = value; } }
        public float width { get { return width_; } set { width_ = value; } }
        public float height { get { return height_; } set { height_ = value; } }
        public override string ToString() { return "(x:" + x_.ToString("F2", System.Globalization.CultureInfo.InvariantCulture) + ", y:" + y_.ToString("F2", System.Globalization.CultureInfo.InvariantCulture)
            + ", width:" + width_.ToString("F2", System.Globalization.CultureInfo.InvariantCulture) + ", height:" + height_.ToString("F2", System.Globalization.CultureInfo.InvariantCulture) + ")"; }
    }

    public enum TextureFormat { Alpha8 = 1, ARGB4444 = 2, RGB24 = 3, RGBA32 = 4, ARGB32 = 5, DXT1 = 10, DXT5 = 12 }

    public enum RenderTextureFormat { ARGB32 = 0, Depth = 1, ARGBHalf = 2 }

    public class Texture : Object
    {
        internal int width_, height_;
        internal Color[] pixels_;
        protected Texture() { }
        public virtual bool isReadable { get { return true; } }
        public virtual int width { get { return width_; } set { throw new NotSupportedException(); } }
        public virtual int height { get { return height_; } set { throw new NotSupportedException(); } }

        internal Color Sample(float u, float v)
        {
            int x = Math.Min(width_ - 1, (int)(u * width_));
            int y = Math.Min(height_ - 1, (int)(v * height_));
            return pixels_[y * width_ + x];
        }
    }

    public sealed class Texture2D : Texture
    {
        private readonly bool readable_ = true;
        internal readonly TextureFormat format_;

        public Texture2D(int width, int height) : this(width, height, TextureFormat.RGBA32, true) { }

        public Texture2D(int width, int height, TextureFormat textureFormat, bool mipChain)
        {
            width_ = width;
            height_ = height;
            format_ = textureFormat;
            pixels_ = new Color[width * height];
            // Compressed formats stand for imported textures that are not readable.
            readable_ = textureFormat != TextureFormat.DXT1 && textureFormat != TextureFormat.DXT5;
        }

        public override bool isReadable { get { return readable_; } }

        public void SetPixels(Color[] colors)
        {
            RequireReadable();
            if (colors == null || colors.Length != pixels_.Length) throw new ArgumentException("SetPixels needs one color per pixel");
            Array.Copy(colors, pixels_, colors.Length);
        }

        public void SetPixel(int x, int y, Color color) { RequireReadable(); pixels_[y * width_ + x] = color; }
        public Color GetPixel(int x, int y) { RequireReadable(); return pixels_[y * width_ + x]; }

        public void ReadPixels(Rect source, int destX, int destY)
        {
            var from = RenderTexture.active;
            if (from == null) throw new InvalidOperationException("ReadPixels without an active RenderTexture");
            for (int y = 0; y < (int)source.height; ++y)
                for (int x = 0; x < (int)source.width; ++x)
                    pixels_[(destY + y) * width_ + destX + x] = from.pixels_[((int)source.y + y) * from.width_ + (int)source.x + x];
        }

        public void Apply() { StandInEditor.TextureApplies += 1; }

        internal void RequireReadable()
        {
            if (!readable_) throw new ArgumentException("Texture '" + name + "' is not readable");
        }
    }

    public class RenderTexture : Texture
    {
        private static RenderTexture active_;
        internal bool released_;

        internal RenderTexture() { }

        public static RenderTexture active
        {
            get { return active_; }
            set { active_ = value; }
        }

        public static RenderTexture GetTemporary(int width, int height, int depthBuffer, RenderTextureFormat format)
        {
            var rt = new RenderTexture { width_ = width, height_ = height, pixels_ = new Color[width * height] };
            StandInEditor.TemporaryTextures += 1;
            return rt;
        }

        public static void ReleaseTemporary(RenderTexture temp)
        {
            if (temp == null || temp.released_) return;
            temp.released_ = true;
            StandInEditor.TemporaryTextures -= 1;
        }
    }

    public class Graphics
    {
        // The GPU reads any texture, readable or not.
        public static void Blit(Texture source, RenderTexture dest)
        {
            for (int y = 0; y < dest.height_; ++y)
                for (int x = 0; x < dest.width_; ++x)
                    dest.pixels_[y * dest.width_ + x] = source.Sample((x + 0.5f) / dest.width_, (y + 0.5f) / dest.height_);
        }
    }

    public static class ImageConversion
    {
        public static byte[] EncodeToPNG(this Texture2D tex)
        {
            tex.RequireReadable();
            return Png.Encode(tex.width_, tex.height_, tex.pixels_);
        }
    }

    internal static class Png
    {
        internal static byte[] Encode(int w, int h, Color[] pixels)
        {
            var raw = new MemoryStream();
            // PNG rows run top to bottom, Unity's bottom to top.
            for (int y = h - 1; y >= 0; --y)
            {
                raw.WriteByte(0);
                for (int x = 0; x < w; ++x)
                {
                    var c = pixels[y * w + x];
                    raw.WriteByte(ToByte(c.r)); raw.WriteByte(ToByte(c.g)); raw.WriteByte(ToByte(c.b)); raw.WriteByte(ToByte(c.a));
                }
            }
            var png = new MemoryStream();
            png.Write(new byte[] { 137, 80, 78, 71, 13, 10, 26, 10 }, 0, 8);
            var ihdr = new MemoryStream();
            WriteBE(ihdr, (uint)w); WriteBE(ihdr, (uint)h);
            ihdr.Write(new byte[] { 8, 6, 0, 0, 0 }, 0, 5);
            Chunk(png, "IHDR", ihdr.ToArray());
            Chunk(png, "IDAT", Zlib(raw.ToArray()));
            Chunk(png, "IEND", new byte[0]);
            return png.ToArray();
        }

        private static byte ToByte(float v) { return (byte)Math.Max(0, Math.Min(255, (int)Math.Round(v * 255f))); }

        private static byte[] Zlib(byte[] data)
        {
            var z = new MemoryStream();
            z.WriteByte(0x78); z.WriteByte(0x01);
            using (var d = new DeflateStream(z, CompressionLevel.Optimal, true)) d.Write(data, 0, data.Length);
            uint a = 1, b = 0;
            foreach (var x in data) { a = (a + x) % 65521; b = (b + a) % 65521; }
            WriteBE(z, (b << 16) | a);
            return z.ToArray();
        }

        private static void Chunk(Stream s, string type, byte[] data)
        {
            WriteBE(s, (uint)data.Length);
            var t = Encoding.ASCII.GetBytes(type);
            s.Write(t, 0, 4);
            s.Write(data, 0, data.Length);
            var all = new byte[4 + data.Length];
            Buffer.BlockCopy(t, 0, all, 0, 4);
            Buffer.BlockCopy(data, 0, all, 4, data.Length);
            WriteBE(s, Crc(all));
        }

        private static uint Crc(byte[] data)
        {
            uint c = 0xffffffff;
            foreach (var x in data)
            {
                c ^= x;
                for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320 ^ (c >> 1) : c >> 1;
            }
            return c ^ 0xffffffff;
        }

        private static void WriteBE(Stream s, uint v)
        {
            s.WriteByte((byte)(v >> 24)); s.WriteByte((byte)(v >> 16)); s.WriteByte((byte)(v >> 8)); s.WriteByte((byte)v);
        }
    }
}
