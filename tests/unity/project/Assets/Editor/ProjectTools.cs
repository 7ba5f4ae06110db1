// Menu items and a scripted handler of the stand-in project.
using UnityEditor;
using UnityEngine;
using Velmora.Tessaline;

public static class ProjectTools
{
    [MenuItem("Tools/Reset Spinners %#r")]
    public static void ResetSpinners() { Debug.Log("ProjectTools: Reset Spinners"); }

    [MenuItem("Tools/Reset Spinners %#r", true)]
    public static bool CanResetSpinners() { return true; }

    [MenuItem("CONTEXT/Spinner/Reverse")]
    public static void Reverse(MenuCommand command) { }

    [TessalineAction("record")]
    public static void Record(TessalineEvent e)
    {
        Debug.Log("ProjectTools: record " + e.Kind + " " + e.Context + " state " + e.State + " handler " + e.GetString("handler"));
    }
}
