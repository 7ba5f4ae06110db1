// A project script of the stand-in project that the end-to-end tests drive.
using UnityEngine;
#if UNITY_EDITOR
// Only the editor has the package's assembly: a player build compiles this file without it.
using Velmora.Tessaline;
#endif

public enum SpinAxis { X, Y, Z }

public class Spinner : MonoBehaviour
{
    public float speed = 1f;
    public int turns;
    public bool spinning;
    public SpinAxis axis = SpinAxis.Y;
    public string label = "";
    public static float GlobalScale = 1f;

    public float Speed { get { return speed; } set { speed = value; } }

    public void Spin() { spinning = true; Debug.Log("Spinner: Spin"); }
    public void SetSpeed(float value) { speed = value; Debug.Log("Spinner: SetSpeed " + value.ToString(System.Globalization.CultureInfo.InvariantCulture)); }
#if UNITY_EDITOR
    public void Nudge(TessalineEvent e) { Debug.Log("Spinner: Nudge state " + e.State + " value " + e.GetString("value", "-")); }
#endif
    public static void ResetAll() { Debug.Log("Spinner: ResetAll"); }
    private void Secret() { Debug.Log("Spinner: Secret"); }
}
