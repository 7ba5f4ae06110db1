using System;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Textures as the PNG data URLs a key shows.
    public static class KeyImages
    {
        public const int Size = 144;
        public const string PngPrefix = "data:image/png;base64,";

        // Any texture, readable or not: drawn into a 144 x 144 render texture by the
        // GPU and read back from there. Main thread only.
        public static string ToDataUrl(Texture source)
        {
            if (source == null) throw new ArgumentNullException("source");
            var previous = RenderTexture.active;
            var rt = RenderTexture.GetTemporary(Size, Size, 0, RenderTextureFormat.ARGB32);
            Texture2D copy = null;
            try
            {
                Graphics.Blit(source, rt);
                RenderTexture.active = rt;
                copy = new Texture2D(Size, Size, TextureFormat.RGBA32, false);
                copy.ReadPixels(new Rect(0, 0, Size, Size), 0, 0);
                copy.Apply();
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
