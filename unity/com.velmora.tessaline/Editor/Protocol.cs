using System.Collections.Generic;

namespace Velmora.Tessaline
{
    // The texts the editor sends: {"event", "context", "payload"}.
    public static class Protocol
    {
        // The plugin refuses Stream Deck messages above this size.
        public const int MaxMessageBytes = 16 << 20;

        // The connection-bound proof: the editor's request and the plugin's answer.
        internal const string ProvePlugin = "provePlugin";
        internal const string PluginProof = "plugin-proof";

        public static string EditorMessage(string eventName, string context, IDictionary<string, object> payload)
        {
            var message = new Dictionary<string, object> { { "event", eventName }, { "context", context }, { "payload", payload } };
            return Json.Write(message);
        }

        public static Dictionary<string, object> KeyAddress(string groupId, string id)
        {
            return new Dictionary<string, object> { { "group-id", groupId ?? "" }, { "id", id ?? "" } };
        }
    }
}
