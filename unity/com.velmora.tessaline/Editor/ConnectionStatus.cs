namespace Velmora.Tessaline
{
    public enum ConnectionStatus
    {
        Off,         // the connection is switched off in Preferences/Tessaline
        Connecting,  // nothing answers on port 2245 yet
        Verifying,   // connected; waiting for the proof that it is Tessaline run by this user
        Verified,    // our own plugin: keys are obeyed
        Refused,     // the process on port 2245 is not Tessaline run by this user: ignored
        Trusted,     // not verified, but trusted by the user for this connection
    }
}
