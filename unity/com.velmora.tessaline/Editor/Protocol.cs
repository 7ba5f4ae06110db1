using System.Collections.Generic;

namespace Velmora.Tessaline
{
    // Every message name of the editor link, both ways, and the texts the editor
    // sends: {"event", "context", "payload"}.
    public static class Protocol
    {
        // The plugin refuses Stream Deck messages above this size.
        public const int MaxMessageBytes = 16 << 20;

        // ---- editor -> plugin ("event")
        internal const string SetTitle = "setTitle";
        internal const string SetImage = "setImage";
        internal const string SetValue = "setValue";
        internal const string SetState = "setState";
        internal const string PlayModeStateChanged = "playModeStateChanged";
        internal const string PauseModeStateChanged = "pauseModeStateChanged";
        internal const string GetDevices = "getDevices";
        internal const string NamesListed = "namesListed";
        // The connection-bound proof: the editor's request and the plugin's answer.
        internal const string ProvePlugin = "provePlugin";
        // The editor's own proof: its request for the plugin's challenge, and its answer.
        internal const string ProveEditor = "proveEditor";
        internal const string EditorProof = "editorProof";
        internal const string EditorHello = "editorHello";
        internal const string EditorStatus = "editorStatus";
        internal const string EditorFocus = "editorFocus";
        internal const string PressOutcome = "pressOutcome";
        internal const string MemberValue = "memberValue";
        internal const string CheckKey = "checkKey";

        // ---- plugin -> editor ("action"), besides the seven kinds of ActionRunner
        internal const string OpenSocket = "open-socket";
        internal const string ConnectedDevices = "connected-devices";
        internal const string PluginProof = "plugin-proof";
        internal const string ListNames = "list-names";
        internal const string ProveEditorChallenge = "prove-editor";
        internal const string ActiveEditor = "active-editor";
        internal const string KeySettings = "key-settings";
        internal const string KeyGone = "key-gone";
        internal const string KeyCheck = "key-check";

        // What the hello says this editor understands: the plugin sends the newer
        // plugin -> editor messages only to editors that name them here.
        internal static readonly string[] Speaks =
        {
            ActiveEditor, KeySettings, KeyGone, KeyCheck, PressOutcome, MemberValue, EditorFocus, EditorStatus, CheckKey,
        };

        // The "keys" of editorHello and editorStatus.
        internal const string KeysAnswering = "answering";
        internal const string KeysSwitchedOff = "switched-off";
        internal const string KeysRefused = "refused";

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
