// The package benchmark (tests/unity/bench): the time a key message spends on the
// link's worker and on the main thread, for each kind, in a project of many types
// and scene objects, and the first press after a reload. Test code only.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Net.WebSockets;
using System.Reflection;
using System.Text;
using System.Threading;
using Tessaline.StandIn;
using UnityEditor;
using UnityEngine;

namespace Velmora.Tessaline.TestHost
{
    internal static class Bench
    {
        private const int Runs = 2000, WarmUp = 200;

        // A link the benchmark fills: the main thread's side without a socket.
        private sealed class QueueLink : ILink
        {
            public readonly Queue<LinkEvent> Incoming = new Queue<LinkEvent>();
            public bool TryReceive(out LinkEvent e)
            {
                if (Incoming.Count == 0) { e = default(LinkEvent); return false; }
                e = Incoming.Dequeue();
                return true;
            }
            public void Send(string text) { }
        }

        // --bench PROJECT.dll TYPES SCENE_OBJECTS: prints one JSON object of figures.
        public static int Run(string[] args)
        {
            var dll = Path.GetFullPath(args[1]);
            int types = int.Parse(args[2], CultureInfo.InvariantCulture), objects = int.Parse(args[3], CultureInfo.InvariantCulture);
            StandInEditor.Reset();
            var project = Assembly.LoadFrom(dll);
            StandInEditor.ProjectAssembly(project.GetName().Name, "Assets/Bench/Bench.cs");
            var target = project.GetType("BenchProject.BenchTarget", true);
            for (int i = 0; i < objects; ++i)
            {
                var go = StandInEditor.Make("Root" + i / 10 + "/Child" + i % 10);
                if (i == objects - 1) go.AddComponent(target);
            }
            string path = "Root" + (objects - 1) / 10 + "/Child" + (objects - 1) % 10;
            var messages = new Dictionary<string, string>
            {
                { "play-mode", Message("play-mode", "{}") },
                { "pause-mode", Message("pause-mode", "{}") },
                { "execute-menu", Message("execute-menu", "{\"menu\": \"Assets/Refresh\"}") },
                { "invoke-method", Message("invoke-method", "{\"target\": \"" + path + "\", \"component\": \"BenchTarget\", \"method\": \"Ping\"}") },
                { "invoke-method static", Message("invoke-method", "{\"method\": \"BenchProject.T" + (types / 2) + ".Run\"}") },
                { "set-field-property", Message("set-field-property", "{\"target\": \"" + path + "\", \"component\": \"BenchTarget\", \"member\": \"level\", \"value\": \"0.5\"}") },
                { "set-field-property part", Message("set-field-property", "{\"target\": \"" + path + "\", \"component\": \"Transform\", \"member\": \"localPosition.y\", \"value\": \"0.5\"}") },
                { "dial-invoke", Message("dial-invoke", "{\"target\": \"" + path + "\", \"component\": \"BenchTarget\", \"method\": \"SetLevel\", \"value\": \"0.25\"}", 2) },
                { "scripted", Message("scripted", "{\"handler\": \"bench\"}") },
            };

            var figures = new Dictionary<string, object> { { "types", (long)types }, { "sceneObjects", (long)objects } };
            // A reload: a new bridge with nothing cached, warmed as the package's delayCall does.
            var link = new QueueLink();
            var bridge = Ready(link);
            var watch = Stopwatch.StartNew();
            bridge.Runner.Warm();
            figures["warmUpMs"] = Ms(watch);
            figures["firstPressMs"] = Press(bridge, link, messages["invoke-method static"]) / 1000.0;
            figures["secondKindFirstPressMs"] = Press(bridge, link, messages["set-field-property"]) / 1000.0;
            var cold = Ready(link = new QueueLink());
            figures["firstPressUnwarmedMs"] = Press(cold, link, messages["invoke-method static"]) / 1000.0;

            link = new QueueLink();
            bridge = Ready(link);
            bridge.Runner.Warm();
            var main = new Dictionary<string, object>();
            foreach (var kv in messages)
            {
                var times = new List<double>();
                for (int i = 0; i < WarmUp + Runs; ++i)
                {
                    double us = Press(bridge, link, kv.Value);
                    if (i >= WarmUp) times.Add(us);
                    // Play mode switches at the end of the frame, as in Unity.
                    if (kv.Key == "play-mode") StandInEditor.Tick();
                }
                main[kv.Key] = Summary(times);
            }
            figures["mainThreadUs"] = main;
            figures["memberValueUs"] = MemberValueTimes(bridge.Runner, path);
            figures["workerUs"] = Summary(Worker());
            figures["stop"] = Shutdown();
            if (StandInEditor.LogsOf("warning").Count > 0) figures["warnings"] = StandInEditor.LogsOf("warning").GetRange(0, 1);
            Console.Out.WriteLine(Json.Write(figures));
            return 0;
        }

        // One read of a key's member for its live value, as the watch polls it.
        private static Dictionary<string, object> MemberValueTimes(ActionRunner runner, string path)
        {
            var figures = new Dictionary<string, object>();
            foreach (var member in new[] { "level", "localPosition.y" })
            {
                var settings = new Dictionary<string, object>
                {
                    { "target", path }, { "component", member == "level" ? "BenchTarget" : "Transform" }, { "member", member },
                };
                var times = new List<double>();
                for (int i = 0; i < WarmUp + Runs; ++i)
                {
                    string value, type, reason;
                    var watch = Stopwatch.StartNew();
                    if (!MemberValues.TryRead(runner, ActionRunner.SetFieldProperty, settings, out value, out type, out reason)) throw new InvalidOperationException(reason);
                    if (i >= WarmUp) times.Add(watch.Elapsed.TotalMilliseconds * 1000.0);
                }
                figures[member] = Summary(times);
            }
            return figures;
        }

        private static string Message(string kind, string settings, int state = 0)
        {
            return "{\"action\": \"" + kind + "\", \"context\": \"bench-" + kind + "\", \"settings\": " + settings + ", \"state\": " + state + "}";
        }

        private static TessalineBridge Ready(QueueLink link)
        {
            var bridge = new TessalineBridge(link, () => DateTime.UtcNow, () => Path.GetTempPath(), ReflectionReach.OfProject);
            link.Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Connected, Generation = 1 });
            bridge.Pump();
            bridge.Trust();
            return bridge;
        }

        // Dequeued to done on the main thread: one Pump with one message waiting, in µs.
        private static double Press(TessalineBridge bridge, QueueLink link, string text)
        {
            link.Incoming.Enqueue(new LinkEvent { Kind = LinkEventKind.Message, Generation = 1, Text = text, Received = DateTime.UtcNow });
            var watch = Stopwatch.StartNew();
            bridge.Pump();
            return watch.Elapsed.TotalMilliseconds * 1000.0;
        }

        // Received to queued on the worker: a loopback server sends key messages one
        // at a time and the main thread spins on the queue; the figure is from the
        // server's send to the worker's stamp, so it includes the loopback itself.
        private static List<double> Worker()
        {
            var listener = new TcpListener(IPAddress.Loopback, 0);
            listener.Start();
            var link = new EditorLink("ws://127.0.0.1:" + ((IPEndPoint)listener.LocalEndpoint).Port, TimeSpan.FromMilliseconds(50),
                                      EditorWake.Resolve(typeof(EditorApplication)));
            link.Start();
            var times = new List<double>();
            using (var client = listener.AcceptTcpClient())
            using (var ws = Tests.LoopbackWebSocketServer.Accept(client))
            {
                LinkEvent e;
                while (!link.TryReceive(out e)) Thread.Yield();
                var bytes = new ArraySegment<byte>(Encoding.UTF8.GetBytes(Message("invoke-method", "{\"method\": \"BenchProject.T1.Run\"}")));
                for (int i = 0; i < WarmUp + Runs; ++i)
                {
                    var sent = DateTime.UtcNow;
                    ws.SendAsync(bytes, WebSocketMessageType.Text, true, CancellationToken.None).Wait();
                    while (!link.TryReceive(out e)) Thread.SpinWait(20);
                    if (i >= WarmUp) times.Add((e.Received - sent).Ticks / 10.0);
                }
            }
            link.Stop(TimeSpan.FromSeconds(1));
            listener.Stop();
            return times;
        }

        // Stop(1 s) as a reload calls it with the Stream Deck application closed: once
        // with nothing listening (the worker waits to retry), once mid-connect (a
        // listener that never answers the handshake).
        private static Dictionary<string, object> Shutdown()
        {
            var figures = new Dictionary<string, object>();
            foreach (var listening in new[] { false, true })
            {
                var listener = new TcpListener(IPAddress.Loopback, 0);
                listener.Start();
                var uri = "ws://127.0.0.1:" + ((IPEndPoint)listener.LocalEndpoint).Port;
                if (!listening) listener.Stop();
                var times = new List<double>();
                for (int i = 0; i < 20; ++i)
                {
                    var link = new EditorLink(uri, TimeSpan.FromSeconds(1));
                    link.Start();
                    TcpClient held = listening ? listener.AcceptTcpClient() : null;
                    if (!listening) Thread.Sleep(20);
                    var watch = Stopwatch.StartNew();
                    link.Stop(TimeSpan.FromSeconds(1));
                    times.Add(watch.Elapsed.TotalMilliseconds * 1000.0);
                    if (held != null) held.Close();
                }
                if (listening) listener.Stop();
                figures[listening ? "midConnectUs" : "nothingListeningUs"] = Summary(times);
            }
            return figures;
        }

        private static Dictionary<string, object> Summary(List<double> us)
        {
            us.Sort();
            return new Dictionary<string, object>
            {
                { "median", Math.Round(us[us.Count / 2], 1) },
                { "p99", Math.Round(us[us.Count * 99 / 100], 1) },
            };
        }

        private static double Ms(Stopwatch w) { return Math.Round(w.Elapsed.TotalMilliseconds, 2); }
    }
}
