using System;
using System.Collections.Generic;
using System.IO;
using System.Net;
using UnityEditor;
using UnityEditorInternal;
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
        private readonly LinkedList<PressEntry> presses_ = new LinkedList<PressEntry>();
        private readonly MemberWatch watch_ = new MemberWatch();
        private PluginVerification verification_;
        // This connection's two ends, which both proofs are bound to.
        private IPEndPoint local_, remote_;
        // The editor's own proof: asked for once the plugin is verified or refused,
        // answered once a connection.
        private bool editorProofAsked_, editorProofAnswered_;
        // Announced on this connection (editorHello sent), with the keys state the
        // plugin last heard, and whether the application was active at the last look.
        private bool announced_;
        private string keysSent_;
        private bool wasActive_;
        private bool readFailed_;
        private int generation_;
        private bool wasConnected_;
        private int staleDropped_;

        // `project` names this editor to the plugin (null: the project's folder, as
        // Unity's title bar names it).
        public TessalineBridge(ILink link, Func<DateTime> now, Func<string> folder, Func<ReflectionReach> reach, string project = null)
        {
            link_ = link;
            Project = project ?? EditorIdentity.Project();
            now_ = now;
            folder_ = folder;
            runner_ = new ActionRunner(reach);
            names_ = new NameLists(runner_);
            Status = ConnectionStatus.Connecting;
            AnswersKeys = true;
            Devices = new Dictionary<string, object>();
        }

        public ConnectionStatus Status { get; private set; }
        public string Project { get; private set; }
        // What the plugin said of the active editor on this connection: until it says
        // anything (an older plugin never does), this editor acts on keys as before.
        public bool ActiveKnown { get; private set; }
        public bool IsActive { get; private set; }
        public string ActiveProject { get; private set; }

        // What the hello and editorStatus tell the plugin of this editor's keys.
        public string KeysState
        {
            get
            {
                if (Status == ConnectionStatus.Refused) return Protocol.KeysRefused;
                return AnswersKeys ? Protocol.KeysAnswering : Protocol.KeysSwitchedOff;
            }
        }
        public bool AnswersKeys { get; set; }
        public string RefusedReason { get; private set; }
        public Dictionary<string, object> Devices { get; private set; }
        public IEnumerable<string> Recent { get { return recent_; } }
        // The last key and dial messages, newest first, with what this editor did.
        public IEnumerable<PressEntry> Presses { get { return presses_; } }
        // Grows with every change the Preferences page shows, so it repaints.
        public int Changes { get; private set; }
        // The last "Send test title" check: which key, and (once answered) whether the plugin has it.
        public string CheckedGroupId { get; private set; }
        public string CheckedId { get; private set; }
        public bool? CheckedFound { get; private set; }
        public ActionRunner Runner { get { return runner_; } }
        public bool Ready { get { return Status == ConnectionStatus.Verified || Status == ConnectionStatus.Trusted; } }

        public event Action BecameReady;
        public event Action<TessalineEvent> KeyMessage;
        public event Action<Dictionary<string, object>> DevicesListed;

        public void SwitchedOff()
        {
            EndVerification();
            ForgetConnection();
            Status = ConnectionStatus.Off;
        }

        // What the plugin and this editor told each other on the connection that ended.
        private void ForgetConnection()
        {
            announced_ = false;
            ActiveKnown = IsActive = false;
            ActiveProject = null;
            watch_.Clear();
            Changes += 1;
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
            if (announced_)
            {
                if (KeysState != keysSent_)
                {
                    keysSent_ = KeysState;
                    Changes += 1;
                    SendAlways(Protocol.EditorStatus, null, new Dictionary<string, object> { { "keys", keysSent_ } });
                }
                // Polled: EditorApplication.focusChanged is internal before 2022.3, and an
                // editor that gains the focus ticks at once.
                bool active = InternalEditorUtility.isApplicationActive;
                if (active && !wasActive_) SendAlways(Protocol.EditorFocus, null, new Dictionary<string, object>());
                wasActive_ = active;
                if (Ready) watch_.Look(now_(), ReportsValuesOf, ReadMember, ReportValue);
            }
        }

        // Values come from the editor that acts on the key, and only while it answers keys.
        private bool ReportsValuesOf(IDictionary<string, object> settings)
        {
            return AnswersKeys && ActsOn(new TessalineEvent("", "", settings, 0));
        }

        private bool ReadMember(string kind, IDictionary<string, object> settings, out string value, out string type)
        {
            string reason;
            try
            {
                return MemberValues.TryRead(runner_, kind, settings, out value, out type, out reason);
            }
            catch (Exception ex)
            {
                // A key's member must not stop the others' nor the editor's loop.
                if (!readFailed_) Debug.LogWarning("Tessaline: reading the member of a key failed: " + ex.GetType().Name + ": " + ex.Message);
                readFailed_ = true;
                value = type = null;
                return false;
            }
        }

        private void ReportValue(string context, string value, string type)
        {
            SendAlways(Protocol.MemberValue, context, new Dictionary<string, object> { { "value", value }, { "type", type } });
        }

        private void KeySettings(Dictionary<string, object> message)
        {
            var context = Setting(message, "context") as string;
            var wrapped = Setting(message, "settings") as Dictionary<string, object>;
            object kind = null, settings = null;
            if (wrapped != null)
            {
                wrapped.TryGetValue("kind", out kind);
                wrapped.TryGetValue("settings", out settings);
            }
            if (context == null || !(kind is string) || !ActionRunner.IsKind((string)kind) || !(settings is Dictionary<string, object>))
            {
                Debug.LogWarning("Tessaline: dropped a key-settings message without a text context, a kind and object settings");
                return;
            }
            if (!watch_.Set(context, (string)kind, (Dictionary<string, object>)settings))
                Debug.LogWarning("Tessaline: the plugin names more than " + MemberWatch.MaxKeys + " keys; the values of the others are not watched");
        }

        // For the messages of the editor's own proof and what follows it, which go
        // also to a server the editor refused (the plugin shows the refusal).
        private void SendAlways(string eventName, string context, IDictionary<string, object> payload)
        {
            link_.Send(Protocol.EditorMessage(eventName, context, payload));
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

        // Asks the plugin whether a key has this group and id (its answer in CheckedFound);
        // false when the plugin would not answer this editor.
        public bool CheckKey(string groupId, string id)
        {
            if (!Ready || !announced_) return false;
            CheckedGroupId = groupId ?? "";
            CheckedId = id ?? "";
            CheckedFound = null;
            SendAlways(Protocol.CheckKey, null, Protocol.KeyAddress(groupId, id));
            return true;
        }

        private void KeyChecked(object settings)
        {
            var s = settings as Dictionary<string, object>;
            object group, id, found;
            if (s == null || !s.TryGetValue("group-id", out group) || !s.TryGetValue("id", out id) || !s.TryGetValue("found", out found) || !(found is bool))
            {
                Debug.LogWarning("Tessaline: dropped a key-check message without \"group-id\", \"id\" and a true or false \"found\"");
                return;
            }
            // Only the answer to the question last asked.
            if (group as string != CheckedGroupId || id as string != CheckedId) return;
            CheckedFound = (bool)found;
            Changes += 1;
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
                    ForgetConnection();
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
            local_ = local;
            remote_ = remote;
            editorProofAsked_ = editorProofAnswered_ = false;
            ForgetConnection();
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
            AskEditorProof();
        }

        // Asked whatever the plugin's proof decided: the answer is bound to this
        // connection, so a server we refused learns nothing it could use elsewhere,
        // and the plugin, if it is ours, can show that this editor refused it.
        private void AskEditorProof()
        {
            if (editorProofAsked_) return;
            editorProofAsked_ = true;
            link_.Send(Protocol.EditorMessage(Protocol.ProveEditor, null, new Dictionary<string, object>()));
        }

        private void AnswerEditorProof(object settings)
        {
            // Only what this connection asked for, and once: a second challenge is no
            // chance to make the editor read another file.
            if (!editorProofAsked_ || editorProofAnswered_) return;
            editorProofAnswered_ = true;
            string problem;
            var text = EditorProof.Answer(folder_(), settings, local_, remote_, out problem);
            if (text == null)
            {
                Debug.LogWarning("Tessaline: this editor could not prove itself to the plugin (" + problem
                                 + "); the plugin takes it for an editor of an older release");
                return;
            }
            link_.Send(text);
            Announce();
        }

        // Once a connection, right after the proof: what this editor is and speaks.
        private void Announce()
        {
            announced_ = true;
            keysSent_ = KeysState;
            var payload = new Dictionary<string, object>
            {
                { "project", Project }, { "unity", Application.unityVersion }, { "package", EditorIdentity.PackageVersion },
                { "speaks", new List<object>(Protocol.Speaks) }, { "keys", keysSent_ },
            };
            SendAlways(Protocol.EditorHello, null, payload);
            wasActive_ = InternalEditorUtility.isApplicationActive;
            if (wasActive_) SendAlways(Protocol.EditorFocus, null, new Dictionary<string, object>());
        }

        private void ActiveEditorSaid(object settings)
        {
            var s = settings as Dictionary<string, object>;
            object active, project;
            if (s == null || !s.TryGetValue("active", out active) || !(active is bool))
            {
                Debug.LogWarning("Tessaline: dropped an active-editor message without a true or false \"active\"");
                return;
            }
            s.TryGetValue("project", out project);
            ActiveKnown = true;
            IsActive = (bool)active;
            ActiveProject = project as string;
            Changes += 1;
        }

        // Whether this editor acts on a key message: a key naming a project is for that
        // project's editor alone, whatever the focus; any other key for the active
        // editor, or for every editor while the plugin has named none.
        public bool ActsOn(TessalineEvent e)
        {
            var project = e.GetString("project");
            if (!string.IsNullOrEmpty(project)) return project == Project;
            return !ActiveKnown || IsActive;
        }

        private void MakeReady(ConnectionStatus status)
        {
            Status = status;
            AskEditorProof();
            Send(Protocol.PlayModeStateChanged, null, new Dictionary<string, object> { { "state", EditorApplication.isPlaying ? 1 : 0 } });
            Send(Protocol.PauseModeStateChanged, null, new Dictionary<string, object> { { "state", EditorApplication.isPaused ? 1 : 0 } });
            Send(Protocol.GetDevices, null, new Dictionary<string, object>());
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
            if (action == Protocol.ProveEditorChallenge)
            {
                AnswerEditorProof(Setting(message, "settings"));
                return;
            }
            if (action == Protocol.ActiveEditor)
            {
                ActiveEditorSaid(Setting(message, "settings"));
                return;
            }
            if (Status == ConnectionStatus.Refused)
            {
                // Not obeyed; once proved, the plugin hears why each press did nothing.
                if (announced_ && action != null && ActionRunner.IsKind(action)) RunKey(action, message, received);
                return;
            }
            if (!Ready) return;

            switch (action)
            {
                case Protocol.OpenSocket:
                case Protocol.PluginProof:
                    return;
                case Protocol.ConnectedDevices:
                    Devices = Setting(message, "settings") as Dictionary<string, object> ?? new Dictionary<string, object>();
                    var h = DevicesListed;
                    if (h != null) h(Devices);
                    return;
                case Protocol.KeySettings:
                    KeySettings(message);
                    return;
                case Protocol.KeyCheck:
                    KeyChecked(Setting(message, "settings"));
                    return;
                case Protocol.KeyGone:
                    var gone = Setting(message, "context") as string;
                    if (gone != null) watch_.Remove(gone);
                    return;
                case Protocol.ListNames:
                    var answer = names_.Answer(Setting(message, "context") as string, Setting(message, "settings") as Dictionary<string, object>);
                    if (answer != null) link_.Send(answer);
                    return;
            }
            if (action == null || !ActionRunner.IsKind(action))
            {
                Debug.LogWarning("Tessaline: dropped a message from the plugin with an unknown action " + Json.Write(actionValue));
                return;
            }
            RunKey(action, message, received);
        }

        private void RunKey(string action, Dictionary<string, object> message, DateTime received)
        {
            var e = ToEvent(action, message);
            if (e == null) return;
            if (!ActsOn(e))
            {
                // Another editor acts on it and answers for it.
                var project = e.GetString("project");
                Log(e, false, string.IsNullOrEmpty(project)
                    ? "left to " + OtherEditor() + ", the active one"
                    : "left to the editor of project " + project + ", which the key names");
                return;
            }
            PressOutcome outcome;
            if (Status == ConnectionStatus.Refused)
                // Not the local reason: it may name the user's folders, and this server may be anyone's.
                outcome = PressOutcome.Failed("", "this editor refused the plugin on port 2245 as not Tessaline run by this user (Preferences > Tessaline)");
            else if (!AnswersKeys)
                outcome = PressOutcome.Failed("", "this editor does not answer keys (Preferences > Tessaline)");
            else if (received != default(DateTime) && now_() - received > StaleAfter)
            {
                staleDropped_ += 1;
                outcome = PressOutcome.Failed("", "it waited more than " + StaleAfter.TotalSeconds + " s for the editor and was dropped");
            }
            else
            {
                outcome = runner_.Run(e);
                var k = KeyMessage;
                if (k != null)
                {
                    try { k(e); }
                    catch (Exception ex) { Debug.LogException(ex); }
                }
            }
            Log(e, outcome.Ok, outcome.Ok ? "done" : outcome.Reason);
            if (!announced_) return;
            var payload = new Dictionary<string, object>
            {
                { "ok", outcome.Ok }, { "reason", outcome.Reason }, { "field", outcome.Field }, { "turn", IsTurn(e) },
            };
            SendAlways(Protocol.PressOutcome, e.Context, payload);
        }

        // Whether the message came from a dial turn, where its state shows it: for
        // invoke-method and set-field-property a turn carries the key's state as a
        // press does, and the plugin knows better.
        internal static bool IsTurn(TessalineEvent e)
        {
            switch (e.Kind)
            {
                case ActionRunner.DialInvoke: return e.State >= 2;
                case ActionRunner.ExecuteMenu:
                case ActionRunner.Scripted: return e.State != 0;
                case ActionRunner.PlayMode:
                case ActionRunner.PauseMode: return e.State != 0 && e.State != 1;
                default: return false;
            }
        }

        private string OtherEditor()
        {
            return string.IsNullOrEmpty(ActiveProject) ? "another Unity Editor" : "the Unity Editor of " + ActiveProject;
        }

        private void Log(TessalineEvent e, bool ok, string result)
        {
            presses_.AddFirst(new PressEntry(ActionRunner.Describe(e), ok, result));
            while (presses_.Count > RecentLimit) presses_.RemoveLast();
            Changes += 1;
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
