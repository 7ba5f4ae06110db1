using System;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Textures as the PNG data URLs a key shows.
    public static class KeyImages
    {
        public const int Size = 144;
        public const string PngPrefix = "data:image/png;base64,";

        // Any texture, readable or not: drawn by the GPU into a render texture of its
        // aspect fitted into 144 x 144, and read back into the middle of a transparent
        // key image. Main thread only.
        public static string ToDataUrl(Texture source)
        {
            if (source == null) throw new ArgumentNullException("source");
            int w = Size, h = Size;
            if (source.width > source.height) h = Math.Max(1, (int)Math.Round((double)Size * source.height / source.width));
            else if (source.height > source.width) w = Math.Max(1, (int)Math.Round((double)Size * source.width / source.height));
            var previous = RenderTexture.active;
            var rt = RenderTexture.GetTemporary(w, h, 0, RenderTextureFormat.ARGB32);
            Texture2D copy = null;
            try
            {
                Graphics.Blit(source, rt);
                RenderTexture.active = rt;
                copy = new Texture2D(Size, Size, TextureFormat.RGBA32, false);
                // A new texture's pixels are undefined: the bars must be transparent.
                if (w != Size || h != Size) copy.SetPixels(new Color[Size * Size]);
                copy.ReadPixels(new Rect(0, 0, w, h), (Size - w) / 2, (Size - h) / 2);
                // No Apply(): it uploads to the GPU, and EncodeToPNG reads the CPU copy ReadPixels wrote.
                return PngPrefix + Convert.ToBase64String(copy.EncodeToPNG());
            }
            finally
            {
                RenderTexture.active = previous;
                RenderTexture.ReleaseTemporary(rt);
                if (copy != null) UnityEngine.Object.DestroyImmediate(copy);
            }
        }
    }
}
