using System;
using System.Collections.Generic;
using System.IO;
using System.Net;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline
{
    // The editor's side of the link, on the main thread: drains what the link
    // received, proves the server is our plugin before obeying it, hands key and dial
    // messages to the action runner, answers name lists, and sends the editor's
    // messages. Nothing it receives can throw out of Pump.
    // Thread-safety: main thread only.
    internal sealed class TessalineBridge
    {
        public const string RefusedWarning = "Tessaline: the process on port 2245 is not Tessaline run by you";
        private const int RecentLimit = 20;
        // A key or dial message that waited longer than this for the editor (a long
        // import, a modal dialog) is dropped: a burst of stale presses must not replay.
        public static readonly TimeSpan StaleAfter = TimeSpan.FromSeconds(3);

        private readonly ILink link_;
        private readonly Func<DateTime> now_;
        private readonly Func<string> folder_;
        private readonly ActionRunner runner_;
        private readonly NameLists names_;
        private readonly LinkedList<string> recent_ = new LinkedList<string>();
        private PluginVerification verification_;
        private int generation_;
        private bool wasConnected_;
        private int staleDropped_;

        public TessalineBridge(ILink link, Func<DateTime> now, Func<string> folder, Func<ReflectionReach> reach)
        {
            link_ = link;
            now_ = now;
            folder_ = folder;
            runner_ = new ActionRunner(reach);
            names_ = new NameLists(runner_);
            Status = ConnectionStatus.Connecting;
            AnswersKeys = true;
            Devices = new Dictionary<string, object>();
        }

        public ConnectionStatus Status { get; private set; }
        public bool AnswersKeys { get; set; }
        public string RefusedReason { get; private set; }
        public Dictionary<string, object> Devices { get; private set; }
        public IEnumerable<string> Recent { get { return recent_; } }
        public ActionRunner Runner { get { return runner_; } }
        public bool Ready { get { return Status == ConnectionStatus.Verified || Status == ConnectionStatus.Trusted; } }

        public event Action BecameReady;
        public event Action<TessalineEvent> KeyMessage;
        public event Action<Dictionary<string, object>> DevicesListed;

        public void SwitchedOff()
        {
            EndVerification();
            Status = ConnectionStatus.Off;
        }

        public void SwitchedOn()
        {
            if (Status == ConnectionStatus.Off) Status = ConnectionStatus.Connecting;
        }

        // Once per editor frame.
        public void Pump()
        {
            LinkEvent e;
            // Bounded, so a flood from the link cannot hold the editor in one frame.
            for (int n = 0; n < 256 && link_.TryReceive(out e); ++n)
            {
                try
                {
                    Handle(e);
                }
                catch (Exception ex)
                {
                    Debug.LogWarning("Tessaline: a message from the plugin failed: " + ex.GetType().Name + ": " + ex.Message);
                }
            }
            if (staleDropped_ > 0)
            {
                Debug.LogWarning("Tessaline: dropped " + staleDropped_ + " key and dial message(s) that waited more than "
                                 + StaleAfter.TotalSeconds + " s for the editor");
                staleDropped_ = 0;
            }
            if (Status == ConnectionStatus.Verifying && verification_ != null && verification_.Expired(now_()))
                Refuse("it did not answer the proof within " + PluginVerification.Deadline.TotalSeconds + " s");
        }

        // Sends an editor message when the server is one we obey; returns whether it was handed on.
        public bool Send(string eventName, string context, IDictionary<string, object> payload)
        {
            if (!Ready) return false;
            link_.Send(Protocol.EditorMessage(eventName, context, payload));
            return true;
        }

        public bool SendText(string text)
        {
            if (!Ready) return false;
            link_.Send(text);
            return true;
        }

        // Obeys the current connection's server unproved, until that connection ends: the
        // next connection, whoever listens then, is asked for the proof again.
        public void Trust()
        {
            if (Status == ConnectionStatus.Refused || Status == ConnectionStatus.Verifying)
            {
                EndVerification();
                MakeReady(ConnectionStatus.Trusted);
            }
        }

        private void Handle(LinkEvent e)
        {
            if (Status == ConnectionStatus.Off) return;
            switch (e.Kind)
            {
                case LinkEventKind.Connected:
                    generation_ = e.Generation;
                    wasConnected_ = true;
                    Devices = new Dictionary<string, object>();
                    BeginVerification(e.LocalEndPoint, e.RemoteEndPoint);
                    break;
                case LinkEventKind.Lost:
                    if (e.Generation != generation_) return;
                    EndVerification();
                    if (wasConnected_) Debug.Log("Tessaline: the connection to the Stream Deck plugin ended (" + e.Text + "); connecting again");
                    wasConnected_ = false;
                    Status = ConnectionStatus.Connecting;
                    break;
                case LinkEventKind.Message:
                    if (e.Generation == generation_) Receive(e.Text, e.Received);
                    break;
                case LinkEventKind.Dropped:
                    Debug.LogWarning("Tessaline: the editor fell behind the plugin: dropped the oldest " + e.KeysDropped + " key and dial message(s)"
                                     + (e.OthersDropped > 0 ? " and " + e.OthersDropped + " other message(s)" : "")
                                     + " beyond the " + IncomingQueue.DefaultMaxMessages + " messages (or 64 Mi characters) that may wait");
                    break;
            }
        }

        private void BeginVerification(IPEndPoint local, IPEndPoint remote)
        {
            EndVerification();
            RefusedReason = null;
            Status = ConnectionStatus.Verifying;
            try
            {
                string request;
                verification_ = PluginVerification.Begin(folder_(), now_(), local, remote, out request);
                link_.Send(request);
            }
            catch (Exception ex) when (ex is IOException || ex is UnauthorizedAccessException)
            {
                Refuse("the proof could not be written: " + ex.Message);
            }
        }

        private void EndVerification()
        {
            if (verification_ == null) return;
            verification_.End();
            verification_ = null;
        }

        private void Refuse(string why)
        {
            EndVerification();
            Status = ConnectionStatus.Refused;
            RefusedReason = why;
            Debug.LogWarning(RefusedWarning + " (" + why + "); its messages are ignored. Trust it in Preferences > Tessaline if it is another back-end you run.");
        }

        private void MakeReady(ConnectionStatus status)
        {
            Status = status;
            Send("playModeStateChanged", null, new Dictionary<string, object> { { "state", EditorApplication.isPlaying ? 1 : 0 } });
            Send("pauseModeStateChanged", null, new Dictionary<string, object> { { "state", EditorApplication.isPaused ? 1 : 0 } });
            Send("getDevices", null, new Dictionary<string, object>());
            var h = BecameReady;
            if (h != null) h();
        }

        private void Remember(string text)
        {
            recent_.AddFirst(text.Length > 300 ? text.Substring(0, 300) + "…" : text);
            while (recent_.Count > RecentLimit) recent_.RemoveLast();
        }

        private void Receive(string text, DateTime received)
        {
            if (text == null)
            {
                Debug.LogWarning("Tessaline: dropped a binary message from the plugin");
                return;
            }
            Remember(text);
            object parsed;
            try
            {
                parsed = Json.Parse(text);
            }
            catch (FormatException ex)
            {
                Debug.LogWarning("Tessaline: dropped a message from the plugin that is not JSON (" + ex.Message + ")");
                return;
            }
            var message = parsed as Dictionary<string, object>;
            if (message == null)
            {
                Debug.LogWarning("Tessaline: dropped a message from the plugin that is not a JSON object");
                return;
            }
            object actionValue;
            message.TryGetValue("action", out actionValue);
            var action = actionValue as string;

            if (Status == ConnectionStatus.Verifying)
            {
                object settings;
                message.TryGetValue("settings", out settings);
                if (action == Protocol.PluginProof && verification_ != null && verification_.IsAnsweredBy(settings))
                {
                    EndVerification();
                    MakeReady(ConnectionStatus.Verified);
                }
                return;
            }
            if (!Ready) return;

            switch (action)
            {
                case "open-socket":
                case Protocol.PluginProof:
                    return;
                case "connected-devices":
                    Devices = Setting(message, "settings") as Dictionary<string, object> ?? new Dictionary<string, object>();
                    var h = DevicesListed;
                    if (h != null) h(Devices);
                    return;
                case "list-names":
                    var answer = names_.Answer(Setting(message, "context") as string, Setting(message, "settings") as Dictionary<string, object>);
                    if (answer != null) link_.Send(answer);
                    return;
            }
            if (action == null || !ActionRunner.IsKind(action))
            {
                Debug.LogWarning("Tessaline: dropped a message from the plugin with an unknown action " + Json.Write(actionValue));
                return;
            }
            var e = ToEvent(action, message);
            if (e == null) return;
            if (!AnswersKeys) return;
            if (received != default(DateTime) && now_() - received > StaleAfter)
            {
                staleDropped_ += 1;
                return;
            }
            runner_.Run(e);
            var k = KeyMessage;
            if (k != null)
            {
                try { k(e); }
                catch (Exception ex) { Debug.LogException(ex); }
            }
        }

        private static TessalineEvent ToEvent(string action, Dictionary<string, object> message)
        {
            var context = Setting(message, "context") as string;
            var settingsValue = Setting(message, "settings");
            var settings = settingsValue as Dictionary<string, object>;
            var stateValue = Setting(message, "state");
            if (context == null || settings == null && settingsValue != null || !(stateValue is long))
            {
                Debug.LogWarning("Tessaline: dropped a " + action + " message without a text context, object settings and a whole-number state");
                return null;
            }
            long state = (long)stateValue;
            return new TessalineEvent(context, action, settings, (int)Math.Max(int.MinValue, Math.Min(int.MaxValue, state)));
        }

        private static object Setting(Dictionary<string, object> message, string name)
        {
            object v;
            return message.TryGetValue(name, out v) ? v : null;
        }
    }
}
