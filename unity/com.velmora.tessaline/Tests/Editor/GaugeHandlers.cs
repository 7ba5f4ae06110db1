using System.Collections.Generic;
using UnityEditor;

namespace Velmora.Tessaline.Tests
{
    public static class GaugeHandlers
    {
        public static readonly List<string> Seen = new List<string>();

        [MenuItem("Tessaline Tests/Shown")]
        public static void ShownItem() { }

        [MenuItem("internal:Tessaline Tests/Hidden")]
        public static void HiddenItem() { }

        [TessalineAction("gauge-test")]
        public static void First(TessalineEvent e) { Seen.Add("first " + e.Context + " " + e.State + " " + e.GetInt("n", -1)); }

        [TessalineAction("gauge-test")]
        public static void Second() { Seen.Add("second"); }

        [TessalineAction("gauge-broken")]
        public static void Broken(TessalineEvent e) { throw new System.InvalidOperationException("handler broken"); }

        [TessalineAction("gauge-broken")]
        public static void AfterBroken(TessalineEvent e) { Seen.Add("after broken"); }
    }
}
