// The end-to-end host: runs the editor package inside the Unity stand-in, as an
// editor would, in an application domain of its own that a "reload" command
// unloads and makes anew (Unity's domain reload). Commands arrive as JSON lines on
// standard input; everything the editor does is written as JSON lines on standard
// output (see HostDomain). Test code only.
using System;
using System.Collections.Concurrent;
using System.IO;
using System.Reflection;
using System.Threading;
using Tessaline.StandIn;

namespace Velmora.Tessaline.TestHost
{
    public static class Program
    {
        private static readonly BlockingCollection<string> Commands = new BlockingCollection<string>();

        public static int Main(string[] args)
        {
            if (args.Length == 4 && args[0] == "--bench") return Bench.Run(args);
            var bin = Path.GetDirectoryName(Assembly.GetExecutingAssembly().Location);
            var session = new SessionStore();
            new Thread(ReadCommands) { IsBackground = true, Name = "host-stdin" }.Start();

            int reloads = 0;
            AppDomain domain;
            var editor = Open(bin, session, reloads, out domain);
            while (true)
            {
                string line;
                // One editor frame every few milliseconds, as an idle editor ticks.
                while (Commands.TryTake(out line, 4))
                {
                    if (line == null) return Quit(editor);
                    string command = HostDomain.CommandName(line);
                    if (command == "quit") return Quit(editor);
                    if (command == "reload")
                    {
                        bool ended = editor.BeforeReload();
                        string unloaded = "true";
                        var t0 = DateTime.UtcNow;
                        try { AppDomain.Unload(domain); }
                        catch (CannotUnloadAppDomainException e) { unloaded = HostDomain.Quote(e.Message); }
                        var ms = (int)(DateTime.UtcNow - t0).TotalMilliseconds;
                        editor = Open(bin, session, ++reloads, out domain);
                        Emit("{\"reply\": \"reload\", \"linkEnded\": " + (ended ? "true" : "false") + ", \"unloaded\": " + unloaded + ", \"unloadMs\": " + ms + "}");
                        continue;
                    }
                    Emit(editor.Command(line));
                }
                editor.Tick();
            }
        }

        private static HostDomain Open(string bin, SessionStore session, int generation, out AppDomain domain)
        {
            var setup = new AppDomainSetup { ApplicationBase = bin };
            domain = AppDomain.CreateDomain("editor-" + generation, null, setup);
            var editor = (HostDomain)domain.CreateInstanceAndUnwrap(typeof(HostDomain).Assembly.FullName, typeof(HostDomain).FullName);
            editor.Load(bin, session);
            return editor;
        }

        private static int Quit(HostDomain editor)
        {
            bool ended = editor.Quit();
            Emit("{\"reply\": \"quit\", \"linkEnded\": " + (ended ? "true" : "false") + "}");
            Console.Out.Flush();
            return 0;
        }

        private static void Emit(string line)
        {
            if (line != null) Console.Out.WriteLine(line);
        }

        private static void ReadCommands()
        {
            string line;
            while ((line = Console.In.ReadLine()) != null)
                if (line.Trim().Length > 0) Commands.Add(line);
            Commands.Add(null);
        }
    }
}
