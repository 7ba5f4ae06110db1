using System;
using System.Collections.Generic;
using System.Text;
using UnityEngine;

namespace Velmora.Tessaline
{
    // What editor scripts use to drive the keys. Keys are addressed by the "Group ID"
    // and "ID" settings their inspectors show (a missing one is sent as ""); every
    // call is for the main thread, returns at once, and tells whether the message went
    // to a plugin this editor obeys (false when there is none, or it was refused).
    public static class StreamDeck
    {
        // Every key or dial message this editor acts on, after its action has run.
        public static event Action<TessalineEvent> KeyMessageReceived
        {
            add { TessalineBootstrap.Bridge.KeyMessage += value; }
            remove { TessalineBootstrap.Bridge.KeyMessage -= value; }
        }

        // The plugin's answer to RequestDevices: device id to its description.
        public static event Action<Dictionary<string, object>> DevicesReceived
        {
            add { TessalineBootstrap.Bridge.DevicesListed += value; }
            remove { TessalineBootstrap.Bridge.DevicesListed -= value; }
        }

        // After each connection that the editor obeys (verified, or trusted by the user).
        public static event Action Connected
        {
            add { TessalineBootstrap.Bridge.BecameReady += value; }
            remove { TessalineBootstrap.Bridge.BecameReady -= value; }
        }

        public static ConnectionStatus Status { get { return TessalineBootstrap.Bridge.Status; } }
        public static bool IsConnected { get { return Status >= ConnectionStatus.Verifying; } }
        public static bool IsVerified { get { return Status == ConnectionStatus.Verified; } }

        public static bool SetTitle(string groupId, string id, string title)
        {
            var payload = Protocol.KeyAddress(groupId, id);
            payload["title"] = title ?? "";
            return TessalineBootstrap.Bridge.Send(Protocol.SetTitle, null, payload);
        }

        public static bool SetImage(string groupId, string id, Texture2D image)
        {
            if (image == null) throw new ArgumentNullException("image");
            return SetImage(groupId, id, KeyImages.ToDataUrl(image));
        }

        // A data URL ("data:image/png;base64,...") or any image text the application takes.
        public static bool SetImage(string groupId, string id, string dataUrl)
        {
            var payload = Protocol.KeyAddress(groupId, id);
            payload["image"] = dataUrl ?? "";
            var text = Protocol.EditorMessage(Protocol.SetImage, null, payload);
            // The plugin passes it on whole, and the application takes nothing larger.
            if (Encoding.UTF8.GetByteCount(text) > Protocol.MaxMessageBytes)
            {
                Debug.LogWarning("Tessaline: the image for key " + (groupId ?? "") + "/" + (id ?? "") + " is larger than the 16 MiB a message may hold; not sent");
                return false;
            }
            return TessalineBootstrap.Bridge.SendText(text);
        }

        // The new "value" setting of the key; a dial also shows it.
        public static bool SetValue(string groupId, string id, string value)
        {
            var payload = Protocol.KeyAddress(groupId, id);
            payload["value"] = value ?? "";
            return TessalineBootstrap.Bridge.Send(Protocol.SetValue, null, payload);
        }

        // The state of the key with this Stream Deck context (TessalineEvent.Context).
        public static bool SetState(string context, int state)
        {
            return TessalineBootstrap.Bridge.Send(Protocol.SetState, context ?? "", new Dictionary<string, object> { { "state", state } });
        }

        // Asks for the connected devices; DevicesReceived delivers them.
        public static bool RequestDevices()
        {
            return TessalineBootstrap.Bridge.Send(Protocol.GetDevices, null, new Dictionary<string, object>());
        }
    }
}
