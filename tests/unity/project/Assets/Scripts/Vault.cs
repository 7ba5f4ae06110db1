// A project script whose public members sit in a public class nested in an
// internal one: C# keeps them from the project's other assemblies, and no key may
// reach them either.
using UnityEngine;

internal class Vault
{
    public class Door
    {
        public static int Code = 1234;
        public static void Open() { Debug.Log("Vault: Door.Open"); }
    }
}
