"""The Unity editor package, hosted in the Unity stand-in, on the real plugin:
key and dial messages doing their work in the editor, the editor's state and
scripts reaching the keys, reconnecting after a plugin restart and a domain
reload, refusing a server that cannot prove it is the user's own plugin, and
surviving garbage on the link."""

import asyncio
import base64
import contextlib
import json
import os
import pathlib
import shutil
import tempfile
import unittest

import websockets

import sim
from base import SessionCase
from sim import action_event, command
from unity_host import UnityHost, user_env

REFUSED = "the process on port 2245 is not Tessaline run by you"


class UserFolders:
    """A temporary HOME and XDG_STATE_HOME. The plugin takes the test process's
    environment, so it is set there while a plugin starts."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tessaline-unity-"))
        self.home = self.root / "home"
        self.state = self.root / "state"
        self.home.mkdir()

    def env(self, state=None):
        return user_env(self.home, state or self.state)

    @contextlib.contextmanager
    def as_environment(self, state=None):
        """HOME and XDG_STATE_HOME set to these folders, for a plugin started meanwhile."""
        saved = {k: os.environ.get(k) for k in ("HOME", "XDG_STATE_HOME")}
        os.environ["HOME"] = str(self.home)
        os.environ["XDG_STATE_HOME"] = str(state or self.state)
        try:
            yield
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v

    def start_session(self, state=None):
        with self.as_environment(state):
            return sim.Session(editor=False)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def on_arm(**settings):
    return dict({"target": "Rig/Arm", "component": "Spinner"}, **settings)


class UnityPackageTest(SessionCase):
    """One plugin and one hosted editor for the class."""

    editor = False

    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        with cls.folders.as_environment():
            super().setUpClass()
        cls.host = UnityHost(cls.folders.env())
        try:
            cls.host.wait_status("Verified")
        except BaseException:
            cls.host.kill()
            cls.s.kill()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if not cls.host.finish():
                raise AssertionError("the editor's link still ran after quitting\n" + cls.host.report())
            # The proof files are gone once verified.
            left = list((cls.folders.state / "tessaline").iterdir())
            if left:
                raise AssertionError(f"proof files left behind: {left}")
        finally:
            cls.host.kill()
            super().tearDownClass()
            cls.folders.remove()

    def press(self, kind, settings, event="keyDown", **extra):
        """Registers a key, sends one event for it, and returns its context and
        the mark of the host's output before the event."""
        ctx = self.appear(kind, settings=settings)
        mark = self.host.mark()
        controller = "Keypad" if event == "keyDown" else "Encoder"
        self.s.app.send(action_event(event, ctx, kind, settings=settings, controller=controller, **extra))
        return ctx, mark

    def test_key_and_dial_messages_do_their_work(self):
        # name, kind, settings, event, event members, what the editor then shows (a host line's members)
        cases = [
            ("a project menu item", "execute-menu", {"menu": "Tools/Reset Spinners"}, "keyDown", {"state": 0},
             {"menu": "Tools/Reset Spinners"}),
            ("one of Unity's menu items", "execute-menu", {"menu": "Assets/Refresh"}, "keyDown", {"state": 0},
             {"menu": "Assets/Refresh"}),
            ("a menu item on a turn with dial set", "execute-menu", {"menu": "Assets/Refresh", "dial": True},
             "dialRotate", {"ticks": 2, "pressed": False}, {"menu": "Assets/Refresh"}),
            ("an instance method with a value", "invoke-method", on_arm(method="SetSpeed", value="2.5"),
             "keyDown", {"state": 0}, {"text": "Spinner: SetSpeed 2.5"}),
            ("a static method", "invoke-method", {"method": "Spinner.ResetAll"}, "keyDown", {"state": 0},
             {"text": "Spinner: ResetAll"}),
            ("a method taking the event, on a touch tap", "invoke-method", on_arm(method="Nudge", value="x"),
             "touchTap", {}, {"text": "Spinner: Nudge state 0 value x"}),
            ("an int step passed to a float parameter", "invoke-method",
             on_arm(method="SetSpeed", type="int", value="7", dial=True), "dialRotate",
             {"ticks": -2, "pressed": False}, {"text": "Spinner: SetSpeed 5"}),
            ("a dial-invoke turn with the stepped value", "dial-invoke",
             on_arm(method="SetSpeed", value="10", steps="0.25", dial=True), "dialRotate",
             {"ticks": 2, "pressed": False}, {"text": "Spinner: SetSpeed 10.5"}),
            ("a dial-invoke press reaching the event", "dial-invoke", on_arm(method="Nudge", value="3"),
             "dialDown", {}, {"text": "Spinner: Nudge state 1 value 3"}),
            ("a dial-invoke press passing its value", "dial-invoke", on_arm(method="SetSpeed", value="4"),
             "dialDown", {}, {"text": "Spinner: SetSpeed 4"}),
            ("a part of a struct member", "set-field-property",
             {"target": "Rig/Arm", "component": "Transform", "member": "localPosition.y", "value": "1.5"},
             "keyDown", {"state": 0}, {"undo": "Arm: Tessaline: set Transform.localPosition.y"}),
        ]
        for name, kind, settings, event, members, shown in cases:
            with self.subTest(name):
                ctx, mark = self.press(kind, settings, event, **members)
                self.host.wait(lambda i: all(i.get(k) == v for k, v in shown.items()), name, mark)
                self.host.wait(lambda i: i.get("key") == kind and i.get("context") == ctx,
                               f"{name}: the scripts' event", mark)
                self.assertEqual(self.host.logs(mark, "warning"), [])

    def test_a_scripted_handler_receives_its_event(self):
        ctx, mark = self.press("scripted", {"handler": "record", "id": "s1"}, state=0)
        self.host.wait_log(f"ProjectTools: record scripted {ctx} state 0 handler record", mark)

    def test_numbers_beyond_long_and_double_in_settings_reach_the_handler(self):
        # The plugin passes a key's settings on as it read them: an integer of any
        # size exactly, a float beyond a double's range as Infinity.
        cases = [("310 digits", 10 ** 309), ("minus 310 digits", -(10 ** 309)), ("an infinity", float("-inf")),
                 ("in a list", [10 ** 400, float("inf")])]
        for name, n in cases:
            with self.subTest(name):
                ctx, mark = self.press("scripted", {"handler": "record", "n": n}, state=0)
                self.host.wait_log(f"ProjectTools: record scripted {ctx} state 0 handler record", mark)
                self.assertEqual(self.host.logs(mark, "warning"), [])

    def test_what_cannot_be_done_is_one_warning_naming_the_key(self):
        # kind, settings, the reason, the key as the warning names it
        cases = [
            ("execute-menu", {"menu": "Tools/Nothing"}, "no menu item \"Tools/Nothing\"", "Execute Menu Item Tools/Nothing"),
            ("invoke-method", {"method": "System.Diagnostics.Process.Start", "value": "/bin/sh"},
             "outside what Tessaline may reach", "Invoke Method Process.Start"),
            ("set-field-property", on_arm(member="speed", value="fast"), "\"fast\" does not convert",
             "Set Field or Property Spinner.speed on Rig/Arm"),
            # Public, but inside an internal class of the project.
            ("invoke-method", {"method": "Vault.Door.Open"}, "outside what Tessaline may reach", "Invoke Method Door.Open"),
            ("set-field-property", {"member": "Vault.Door.Code", "value": "1"}, "outside what Tessaline may reach",
             "Set Field or Property Door.Code"),
        ]
        for kind, settings, why, key in cases:
            with self.subTest(kind):
                ctx, mark = self.press(kind, settings, state=0)
                line = self.host.wait_log(why, mark, level="warning")
                self.assertTrue(line["text"].startswith(f"Tessaline: {key}: "), line["text"])
                self.assertNotIn(ctx, line["text"])
        self.assertEqual([t for t in self.host.logs(0) if "Vault:" in t], [])

    def test_a_dial_turn_sets_the_member_to_the_stepped_value(self):
        settings = on_arm(member="speed", type="float", value="1.0", dial=True)
        ctx, mark = self.press("set-field-property", settings, "dialRotate", ticks=3, pressed=False)
        self.host.wait(lambda i: i.get("undo") == "Arm: Tessaline: set Spinner.speed", "an undo step", mark)
        self.assertEqual(self.host.do("get", target="Rig/Arm", component="Spinner", member="speed")["value"], "1.3")

    def test_play_and_pause_mode_toggle_and_the_keys_show_it(self):
        play = self.appear("play-mode", settings={})
        pause = self.appear("pause-mode", settings={})
        for playing in (True, False):
            mark, app_mark = self.host.mark(), self.s.mark()
            self.s.app.send(action_event("keyDown", play, "play-mode", settings={}, state=0))
            self.host.wait(lambda i: i.get("play") == playing, f"play mode set to {playing}", mark)
            self.s.app.received.wait_text(command("setState", play, {"state": 1 if playing else 0}), app_mark,
                                          extra=self.s.plugin.report)
        for paused in (1, 0):
            app_mark = self.s.mark()
            self.s.app.send(action_event("keyDown", pause, "pause-mode", settings={}, state=0))
            self.s.app.received.wait_text(command("setState", pause, {"state": paused}), app_mark,
                                          extra=self.s.plugin.report)

    def test_an_inspectors_name_lists_come_from_the_editor(self):
        ctx = self.appear("invoke-method", settings={})
        # request scope, names that must be offered, names that must not
        cases = [
            ({"list": "objects"}, ["Main Camera", "Rig", "Rig/Arm", "Lights/Key Light", "Hidden"], []),
            ({"list": "components", "target": "Rig/Arm"}, ["Transform", "Spinner"], []),
            ({"list": "members", "target": "Rig/Arm", "component": "Spinner", "kind": "set-field-property"},
             ["speed", "Speed", "axis", "label", "enabled"], ["GlobalScale", "gameObject"]),
            ({"list": "methods", "target": "Rig/Arm", "component": "Spinner", "kind": "invoke-method"},
             ["Spin", "SetSpeed", "Nudge"], ["Secret", "SendMessage", "Invoke", "GetType", "ResetAll"]),
            ({"list": "methods", "target": "", "kind": "invoke-method"}, ["Spinner.ResetAll"],
             ["Spinner.Spin", "Vault.Door.Open"]),
            ({"list": "members", "target": "", "kind": "set-field-property"}, ["Spinner.GlobalScale"],
             ["Spinner.speed", "Vault.Door.Code"]),
            ({"list": "handlers"}, ["record", "select-main-camera", "count-presses"], []),
            ({"list": "menus"}, ["Tools/Reset Spinners", "Edit/Play", "Assets/Refresh", "File/Save"],
             ["Tools/Reset Spinners %#r", "CONTEXT/Spinner/Reverse"]),
        ]
        for serial, (scope, offered, left_out) in enumerate(cases, 1):
            with self.subTest(scope):
                request = dict({"request": "names", "serial": serial}, **scope)
                mark = self.s.mark()
                self.s.app.send({"action": sim.action_id("invoke-method"), "event": "sendToPlugin",
                                 "context": ctx, "payload": request})

                def answer(items):
                    for t in items[mark:]:
                        m = json.loads(t)
                        if m.get("event") == "sendToPropertyInspector" and "names" in m.get("payload", {}):
                            return [m]
                    return None
                m = self.s.app.received.wait_for(answer, f"names for {scope}", extra=self.s.plugin.report)[0]
                self.assertEqual((m["action"], m["context"]), (sim.action_id("invoke-method"), ctx))
                self.assertEqual((m["payload"]["list"], m["payload"]["serial"]), (scope["list"], serial))
                names = m["payload"]["names"]
                for n in offered:
                    self.assertIn(n, names)
                for n in left_out:
                    self.assertNotIn(n, names)

    def test_the_preferences_page_drives_the_connection(self):
        key = self.appear("scripted", settings={"group-id": "prefs", "id": "test"})
        mark = self.s.mark()
        self.host.do("prefs", type={"Group ID": "prefs", "ID": "test", "Title": "Test title"},
                     press=["Send test title"])
        self.s.app.received.wait_text(command("setTitle", key, {"title": "Test title"}), mark)

        # This editor leaves the keys alone.
        self.host.do("prefs", toggle={"This editor answers keys": False})
        ctx, mark = self.press("execute-menu", {"menu": "Assets/Refresh"}, state=0)
        self.host.seen_by_editor(f'"context": "{ctx}"')
        self.assertEqual(self.host.since(mark, "menu"), [])
        self.host.do("prefs", toggle={"This editor answers keys": True})

        # Switched off, the editor leaves: a key press shows the alert.
        mark = self.host.mark()
        self.host.do("prefs", toggle={"Connect to Stream Deck": False})
        self.host.wait_status("Off", mark)
        ctx = self.appear("execute-menu", settings={"menu": "Assets/Refresh"})
        app_mark = self.s.mark()
        self.s.app.send(action_event("keyDown", ctx, "execute-menu", settings={"menu": "Assets/Refresh"}, state=0))
        self.s.app.received.wait_text(command("showAlert", ctx), app_mark, extra=self.s.plugin.report)
        self.host.do("prefs", toggle={"Connect to Stream Deck": True})
        self.host.wait_status("Verified", mark)

    def test_scripts_reach_the_keys(self):
        title_key = self.appear("scripted", settings={"group-id": "g", "id": "title"})
        selection_key = self.appear("scripted", settings={"group-id": "sample", "id": "selection"})
        mark = self.s.mark()
        self.assertTrue(self.host.do("setTitle", group="g", id="title", title="Hi \u00e9")["sent"])
        self.s.app.received.wait_text(command("setTitle", title_key, {"title": "Hi \u00e9"}), mark)

        # The sample: the selected object's name as the title of the "sample/selection" key.
        mark = self.s.mark()
        self.host.do("select", target="Main Camera")
        self.s.app.received.wait_text(command("setTitle", selection_key, {"title": "Main Camera"}), mark)

        mark = self.s.mark()
        self.assertTrue(self.host.do("setImage", group="g", id="title", size=16)["sent"])
        image = self.s.app.received.wait_for(
            lambda items: [json.loads(t) for t in items[mark:] if '"setImage"' in t], "setImage")[0]
        self.assertEqual(image["context"], title_key)
        png = base64.b64decode(image["payload"]["image"].split(",", 1)[1])
        self.assertEqual((png[:8], int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")),
                         (b"\x89PNG\r\n\x1a\n", 144, 144))

        # Too large for the plugin's messages: refused here with a warning, nothing sent.
        mark, host_mark = self.s.mark(), self.host.mark()
        self.assertFalse(self.host.do("setImageUrl", group="g", id="title", repeat=17 << 20)["sent"])
        self.host.wait_log("larger than the 16 MiB", host_mark, level="warning")
        self.host.do("setTitle", group="g", id="title", title="after")
        self.s.app.received.wait_text(command("setTitle", title_key, {"title": "after"}), mark)
        self.assertEqual([t for t in self.s.app.received.since(mark) if '"setImage"' in t], [])


class UnityConnectionTest(unittest.TestCase):
    """Connections coming and going: each test has its own plugin and editor."""

    def setUp(self):
        self.folders = UserFolders()
        self.addCleanup(self.folders.remove)
        self.sessions = []
        self.hosts = []

    def tearDown(self):
        for h in self.hosts:
            h.kill()
        for s in self.sessions:
            s.kill()

    def session(self, state=None):
        s = self.folders.start_session(state)
        self.sessions.append(s)
        return s

    def editor_host(self, process=None):
        env = self.folders.env()
        if process:
            env["TESSALINE_HOST_PROCESS"] = process
        h = UnityHost(env)
        self.hosts.append(h)
        return h

    def press_menu(self, s, h, menu="Assets/Refresh"):
        """A key press on an execute-menu key; returns the host mark before it."""
        ctx = f"menu-{len(s.app.received)}"
        s.app.send(action_event("willAppear", ctx, "execute-menu", settings={"menu": menu}))
        mark = h.mark()
        s.app.send(action_event("keyDown", ctx, "execute-menu", settings={"menu": menu}, state=0))
        return ctx, mark

    def test_a_plugin_restart_and_a_domain_reload_end_in_a_reconnect(self):
        s = self.session()
        h = self.editor_host()
        h.wait_status("Verified")

        # The plugin ends and starts again: one console line, then verified again;
        # an open Preferences page is repainted for each change.
        repaints = h.do("status")["repaints"]
        mark = h.mark()
        self.assertEqual(s.finish(), 0)
        h.wait_status("Connecting", mark)
        s = self.session()
        h.wait_status("Verified", mark)
        self.assertGreaterEqual(h.do("status")["repaints"], repaints + 3, "Connecting, Verifying, Verified")
        ended = [t for t in h.logs(mark) if "connection to the Stream Deck plugin ended" in t]
        self.assertEqual(len(ended), 1, h.report())
        ctx, mark = self.press_menu(s, h)
        h.wait(lambda i: i.get("menu") == "Assets/Refresh", "menu item after the restart", mark)

        # A domain reload: the link has ended before the domain goes, the domain
        # unloads (no thread left in it), and the new domain connects anew.
        reply = h.do("reload")
        self.assertEqual((reply["linkEnded"], reply["unloaded"]), (True, True), reply)
        h.wait_status("Verified", h.mark() - 1)
        ctx, mark = self.press_menu(s, h)
        h.wait(lambda i: i.get("menu") == "Assets/Refresh", "menu item after the reload", mark)
        # Exactly one editor answered: an old connection would have run it twice.
        h.do("status")
        h.do("prefs")
        self.assertEqual(h.since(mark, "menu"), ["Assets/Refresh"])
        self.assertTrue(h.finish())
        self.assertEqual(s.finish(), 0)

    def test_only_the_main_interactive_editor_connects(self):
        s = self.session()
        for process in ("import-worker", "secondary", "batch"):
            h = self.editor_host(process)
            reply = h.do("status")
            self.assertEqual((reply["status"], reply["linkRunning"]), ("Off", False), f"{process}\n{h.report()}")
        h = self.editor_host()
        h.wait_status("Verified")
        ctx, mark = self.press_menu(s, h)
        h.wait(lambda i: i.get("menu") == "Assets/Refresh", "menu item in the main editor", mark)
        for other in self.hosts[:-1]:
            other.do("status")
            self.assertEqual(other.since(0, "menu"), [], other.report())
        self.assertTrue(h.finish())
        self.assertEqual(s.finish(), 0)

    def test_two_editors_each_prove_the_plugin_for_themselves(self):
        # The plugin answers every proof to every editor; each editor takes only its own.
        s = self.session()
        first, second = self.editor_host(), self.editor_host()
        for h in (first, second):
            h.wait_status("Verified")
        marks = [first.mark(), second.mark()]
        self.press_menu(s, first)
        for h, mark in zip((first, second), marks):
            h.wait(lambda i: i.get("menu") == "Assets/Refresh", "menu item in each editor", mark)
        for h in (first, second):
            self.assertEqual(h.logs(0, "warning"), [])
            self.assertTrue(h.finish())
        self.assertEqual(s.finish(), 0)

    def test_a_server_that_cannot_read_the_users_folder_is_refused(self):
        # The plugin runs with another state folder, as another user's would.
        s = self.session(state=self.folders.root / "someone-else")
        h = self.editor_host()
        h.wait_status("Refused")
        warnings = [t for t in h.logs(0, "warning") if REFUSED in t]
        self.assertEqual(len(warnings), 1, h.report())
        shown = h.do("prefs")["shown"]
        self.assertTrue(any(REFUSED in line for line in shown), shown)

        ctx, mark = self.press_menu(s, h)
        h.seen_by_editor(f'"context": "{ctx}"')
        self.assertEqual(h.since(mark, "menu"), [])

        # Trusted on the Preferences page for this connection, it is obeyed.
        h.do("prefs", press=["Trust this server for this connection"])
        h.wait_status("Trusted")
        ctx, mark = self.press_menu(s, h)
        h.wait(lambda i: i.get("menu") == "Assets/Refresh", "menu item once trusted", mark)
        # The trust ends with the connection: after a domain reload the proof is
        # asked for again, and the server refused again.
        mark = h.mark()
        h.do("reload")
        h.wait_status("Verifying", mark)
        h.wait_status("Refused", mark)
        self.assertTrue(h.finish())
        s.finish()

    def test_garbage_from_the_link_is_logged_and_survived(self):
        # A server that proves itself (it runs as this user) and then sends garbage.
        garbage = [
            "not json", "[1, 2]", "\"a text\"", "17", "{\"action\": \"explode\"}", "{}",
            "{\"action\": \"scripted\", \"context\": 5, \"settings\": {}, \"state\": 0}",
            "{\"action\": \"scripted\", \"context\": \"k\", \"settings\": \"x\", \"state\": 0}",
            "{\"action\": \"scripted\", \"context\": \"k\", \"settings\": {}, \"state\": 1.5}",
            "{\"action\": \"invoke-method\", \"context\": \"k\", \"settings\": {\"method\": \"Spinner.Nope\"}, \"state\": 0}",
            "{\"action\": \"set-field-property\", \"context\": \"k\", \"settings\": {\"member\": \"Spinner.GlobalScale\", \"value\": []}, \"state\": 0}",
            "{\"action\": \"execute-menu\", \"context\": \"k\", \"settings\": {\"menu\": [1]}, \"state\": 0}",
            "\"\\ud800 lone surrogate\"",
        ]
        after = {"action": "scripted", "context": "after", "settings": {"handler": "record"}, "state": 0}
        # Larger than the editor's receive buffer, so characters straddle its reads.
        label = "\u00e9\u20ac" * 12000 + "!"
        long_message = json.dumps({"action": "set-field-property", "context": "long",
                                   "settings": on_arm(member="label", value=label), "state": 0},
                                  ensure_ascii=False)
        folder = self.folders.state / "tessaline"
        received = sim.Recorder("fake plugin")

        closes = sim.Recorder("close codes the fake plugin saw")

        async def serve(ws, path=None):
            first = len(closes) == 0
            try:
                async for text in ws:
                    received.append(text)
                    message = json.loads(text)
                    if message["event"] == "provePlugin":
                        name = message["payload"]["file"]
                        client, server = ws.remote_address, ws.local_address
                        answer = sim.proof_answer((folder / name).read_bytes(), name,
                                                  f"{client[0]}:{client[1]}", f"{server[0]}:{server[1]}")
                        await ws.send(json.dumps({"action": "plugin-proof", "context": None,
                                                  "settings": {"file": name, "answer": answer}, "state": 0}))
                        if first:
                            for g in garbage:
                                await ws.send(g)
                            await ws.send(long_message)
                            await ws.send(json.dumps(after))
            except websockets.ConnectionClosed:
                pass
            finally:
                closes.append(ws.close_code)

        loop = sim.shared_loop()

        async def start():
            return await websockets.serve(serve, "127.0.0.1", sim.EDITOR_PORT, ping_interval=None)
        server = loop.run(start())

        async def stop():
            server.close()
            await server.wait_closed()
        self.addCleanup(lambda: loop.run(stop()))

        h = self.editor_host()
        h.wait_log("ProjectTools: record scripted after state 0")
        warnings = h.logs(0, "warning")
        self.assertEqual(len(warnings), len(garbage), "\n".join(warnings))
        self.assertEqual(h.do("status")["status"], "Verified")
        self.assertEqual(h.do("get", target="Rig/Arm", component="Spinner", member="label")["value"], label)
        received.wait_for(lambda items: any('"playModeStateChanged"' in t for t in items), "play mode state")

        # A domain reload and quitting both close with the closing handshake.
        mark = h.mark()
        self.assertTrue(h.do("reload")["linkEnded"])
        closes.wait_for(lambda codes: len(codes) == 1, "the first connection's end")
        h.wait_status("Verified", mark)
        self.assertTrue(h.finish())
        self.assertEqual(closes.wait_for(lambda codes: codes if len(codes) == 2 else None, "the second connection's end"),
                         [1000, 1000])


if __name__ == "__main__":
    unittest.main()
