using System;
using System.IO;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline
{
    // Starts the link when the main interactive editor loads (and after every domain
    // reload), pumps it once a frame, reports play and pause mode, and closes it before
    // every reload and on quit, so that no socket or thread reaches into the next
    // domain. Import workers, secondary processes and batch mode never connect.
    [InitializeOnLoad]
    internal static class TessalineBootstrap
    {
        public const string EnabledPref = "Tessaline.Enabled";
        private static readonly TimeSpan CloseGrace = TimeSpan.FromSeconds(1);

        public static readonly EditorLink Link;
        public static readonly TessalineBridge Bridge;

        static TessalineBootstrap()
        {
            Link = new EditorLink(EditorLink.PluginUri, TimeSpan.FromSeconds(1), EditorWake.Resolve(typeof(EditorApplication)));
            Bridge = new TessalineBridge(Link, () => DateTime.UtcNow, UserFolder.ForThisUser, ReflectionReach.OfProject);
            IsMainEditor = EditorProcess.IsInteractiveMain;
            if (!IsMainEditor)
            {
                Bridge.SwitchedOff();
                return;
            }
            Bridge.AnswersKeys = EditorPrefs.GetBool(AnswersKeysPref, true);
            EditorApplication.update += Update;
            EditorApplication.playModeStateChanged += OnPlayMode;
            EditorApplication.pauseStateChanged += OnPause;
            EditorApplication.quitting += Shutdown;
            AssemblyReloadEvents.beforeAssemblyReload += Shutdown;
            if (Enabled) Link.Start();
            else Bridge.SwitchedOff();
            // The first press after a reload must not pay for the scans.
            EditorApplication.delayCall += Bridge.Runner.Warm;
        }

        public static readonly bool IsMainEditor;

        // Per project: with two editors open, only the one meant to should act on keys.
        public static string AnswersKeysPref
        {
            get { return "Tessaline.AnswersKeys." + Directory.GetCurrentDirectory().Replace('\\', '/'); }
        }

        public static bool Enabled
        {
            get { return EditorPrefs.GetBool(EnabledPref, true); }
            set
            {
                EditorPrefs.SetBool(EnabledPref, value);
                if (!IsMainEditor) return;
                if (value)
                {
                    Bridge.SwitchedOn();
                    Link.Start();
                }
                else
                {
                    Link.Stop(CloseGrace);
                    Bridge.SwitchedOff();
                }
            }
        }

        public static void SetAnswersKeys(bool value)
        {
            EditorPrefs.SetBool(AnswersKeysPref, value);
            Bridge.AnswersKeys = value;
        }

        public static void Trust()
        {
            Bridge.Trust();
        }

        private static ConnectionStatus shown_ = (ConnectionStatus)(-1);
        private static int shownChanges_ = -1;

        private static void Update()
        {
            Bridge.Pump();
            // An open Preferences window draws only on input: show a change of the
            // connection, the active editor, a press or a key check now.
            if (Bridge.Status == shown_ && Bridge.Changes == shownChanges_) return;
            shown_ = Bridge.Status;
            shownChanges_ = Bridge.Changes;
            SettingsService.RepaintAllSettingsWindow();
        }

        private static void OnPlayMode(PlayModeStateChange change)
        {
            if (change == PlayModeStateChange.EnteredPlayMode || change == PlayModeStateChange.EnteredEditMode)
                Bridge.Send(Protocol.PlayModeStateChanged, null, new System.Collections.Generic.Dictionary<string, object> { { "state", change == PlayModeStateChange.EnteredPlayMode ? 1 : 0 } });
        }

        private static void OnPause(PauseState state)
        {
            Bridge.Send(Protocol.PauseModeStateChanged, null, new System.Collections.Generic.Dictionary<string, object> { { "state", state == PauseState.Paused ? 1 : 0 } });
        }

        private static void Shutdown()
        {
            EditorApplication.update -= Update;
            if (!Link.Stop(CloseGrace))
                Debug.LogWarning("Tessaline: the connection to the Stream Deck plugin did not end in time");
            Bridge.SwitchedOff();
        }
    }
}
