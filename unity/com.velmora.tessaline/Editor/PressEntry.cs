namespace Velmora.Tessaline
{
    // One key or dial message as Preferences > Tessaline lists it: the key as the
    // user set it up, and what this editor did with it or why not.
    internal sealed class PressEntry
    {
        public readonly string Key;
        public readonly bool Ok;
        public readonly string Result;

        public PressEntry(string key, bool ok, string result)
        {
            Key = key;
            Ok = ok;
            Result = result;
        }
    }
}
