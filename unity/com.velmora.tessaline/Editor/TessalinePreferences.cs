using System.Collections.Generic;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Preferences > Tessaline: the connection's state and whether this editor is
    // the one that answers keys, the devices, the last presses with what became of
    // each, the switches, and a test title for a key.
    internal static class TessalinePreferences
    {
        private static string groupId_ = "", id_ = "", title_ = "Hello";

        [SettingsProvider]
        public static SettingsProvider Create()
        {
            return new SettingsProvider("Preferences/Tessaline", SettingsScope.User,
                new[] { "Stream Deck", "Tessaline", "keys", "plugin" }) { guiHandler = Draw };
        }

        public static void Draw(string searchContext)
        {
            var bridge = TessalineBootstrap.Bridge;
            EditorGUILayout.HelpBox(Describe(bridge), bridge.Status == ConnectionStatus.Refused ? MessageType.Warning : MessageType.Info);
            if (bridge.Status == ConnectionStatus.Refused && GUILayout.Button("Trust this server for this connection"))
                TessalineBootstrap.Trust();
            var other = OtherEditorNote(bridge);
            if (other != null) EditorGUILayout.HelpBox(other, MessageType.Info);

            bool enabled = EditorGUILayout.Toggle("Connect to Stream Deck", TessalineBootstrap.Enabled);
            if (enabled != TessalineBootstrap.Enabled) TessalineBootstrap.Enabled = enabled;
            bool answers = EditorGUILayout.Toggle("This editor answers keys", bridge.AnswersKeys);
            if (answers != bridge.AnswersKeys) TessalineBootstrap.SetAnswersKeys(answers);

            EditorGUILayout.Space();
            EditorGUILayout.LabelField("Devices", bridge.Devices.Count == 0 ? "none seen" : bridge.Devices.Count + " seen since the plugin started");
            foreach (var device in bridge.Devices)
                EditorGUILayout.LabelField("  " + DeviceName(device.Value), device.Key);

            EditorGUILayout.Space();
            EditorGUILayout.LabelField("Last presses", bridge.Presses.GetEnumerator().MoveNext() ? "" : "none since the connection began");
            int n = 0;
            foreach (var press in bridge.Presses)
                if (n++ < 10) EditorGUILayout.LabelField(press.Key, press.Result);

            EditorGUILayout.Space();
            groupId_ = EditorGUILayout.TextField("Group ID", groupId_);
            id_ = EditorGUILayout.TextField("ID", id_);
            title_ = EditorGUILayout.TextField("Title", title_);
            if (GUILayout.Button("Send test title"))
            {
                if (StreamDeck.SetTitle(groupId_, id_, title_)) bridge.CheckKey(groupId_, id_);
                else Debug.LogWarning("Tessaline: no test title sent: " + Describe(bridge));
            }
            var check = KeyCheckNote(bridge, groupId_, id_);
            if (check != null) EditorGUILayout.HelpBox(check, MessageType.Warning);
        }

        // Null while this editor answers keys, or the plugin has not said which one does.
        public static string OtherEditorNote(TessalineBridge bridge)
        {
            if (!bridge.Ready || !bridge.ActiveKnown || bridge.IsActive) return null;
            var project = string.IsNullOrEmpty(bridge.ActiveProject) ? "" : " (" + bridge.ActiveProject + ")";
            return "Another Unity Editor" + project + " answers keys: click into this editor to take over.";
        }

        // What the plugin said of the last test title's key, while the fields still name it.
        public static string KeyCheckNote(TessalineBridge bridge, string groupId, string id)
        {
            if (bridge.CheckedFound != false || bridge.CheckedGroupId != groupId || bridge.CheckedId != id) return null;
            return "No key has Group ID \"" + groupId + "\" and ID \"" + id + "\": set them in the key's settings in the Stream Deck application.";
        }

        public static string Describe(TessalineBridge bridge)
        {
            switch (bridge.Status)
            {
                case ConnectionStatus.Off: return "The connection is off.";
                case ConnectionStatus.Connecting: return "Not connected: the Tessaline Stream Deck plugin is not running.";
                case ConnectionStatus.Verifying: return "Connected; checking that the plugin is Tessaline run by you.";
                case ConnectionStatus.Verified: return "Connected and verified: keys are obeyed.";
                case ConnectionStatus.Trusted: return "Connected to a server you trust for this connection (not verified).";
                default: return "Refused: the process on port 2245 is not Tessaline run by you (" + bridge.RefusedReason + "). Its messages are ignored.";
            }
        }

        private static string DeviceName(object description)
        {
            var d = description as Dictionary<string, object>;
            object name;
            return d != null && d.TryGetValue("name", out name) && name is string ? (string)name : "Stream Deck";
        }
    }
}
