using UnityEditor;
using UnityEditor.MPE;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Which Unity process loaded the package. [InitializeOnLoad] runs in asset-import
    // workers, secondary editor processes and batch mode too; only the main,
    // interactive editor connects, or every key press would run once per process.
    internal static class EditorProcess
    {
        public static bool IsInteractiveMain
        {
            get
            {
                return !AssetDatabase.IsAssetImportWorkerProcess() && ProcessService.level == ProcessLevel.Main
                    && !Application.isBatchMode;
            }
        }
    }
}
