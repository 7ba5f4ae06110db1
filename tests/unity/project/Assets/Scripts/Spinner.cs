// A project script of the stand-in project that the end-to-end tests drive.
using UnityEngine;
using Velmora.Tessaline;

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
    public void Nudge(TessalineEvent e) { Debug.Log("Spinner: Nudge state " + e.State + " value " + e.GetString("value", "-")); }
    public static void ResetAll() { Debug.Log("Spinner: ResetAll"); }
    private void Secret() { Debug.Log("Spinner: Secret"); }
}
