"""Keys that tell the truth, with the package in the Unity stand-in and the real
plugin: every press ends on its key (the alert with the reason in the key's open
inspector, or the check mark where nothing in the editor shows it), a dial steps
from what the scene holds and stays within its bounds, of several editors only
the one focused last acts, an editor speaking only the earlier protocol sees
nothing new, and the inspector names each editor's state."""

import json
import os
import signal
import time
import unittest

import sim
from sim import action_event, command, inspector_event
from test_unity_package import UserFolders
from unity_host import UnityHost

NEW_ACTIONS = {"prove-editor", "active-editor", "key-settings", "key-gone", "key-check"}
UNITY = "6000.0.23f1"  # the stand-in's Application.unityVersion
QUIET_S = 1.0  # a reported member value within this of a turn is ignored


def on_arm(**settings):
    return dict({"target": "Rig/Arm", "component": "Spinner"}, **settings)


def key_light(**settings):
    return dict({"target": "Lights/Key Light", "component": "Light", "member": "intensity"}, **settings)


MENU = {"menu": "Assets/Refresh"}


def parsed(text):
    try:
        m = json.loads(text)
    except ValueError:
        return {}
    return m if isinstance(m, dict) else {}


class TruthfulKeysTest(unittest.TestCase):
    """Each test has its own plugin and editors."""

    def setUp(self):
        self.folders = UserFolders()
        self.addCleanup(self.folders.remove)
        self.hosts, self.sessions = [], []
        self.s = None
        self.n = 0

    def tearDown(self):
        for h in self.hosts:
            h.kill()
        for s in self.sessions:
            s.kill()

    # ---- the plugin, its application and the editors

    def session(self, debug=None):
        with self.folders.as_environment():
            self.s = sim.Session(editor=False, debug=debug)
        self.sessions.append(self.s)
        # An inspector open for the whole test, showing the editors' status.
        self.watch = self.key("scripted", {}, inspector=True)
        return self.s

    def editor(self, project, background=False, late_proof=False):
        """`late_proof`: the editor takes the plugin's answer to its proof for late,
        as from a plugin too busy to answer in time, and refuses it."""
        folder = self.folders.root / "projects" / project
        folder.mkdir(parents=True, exist_ok=True)
        env = self.folders.env()
        if background:
            env["TESSALINE_HOST_BACKGROUND"] = "1"
        if late_proof:
            env["TESSALINE_HOST_PROOF_DEADLINE_MS"] = "0"
        h = UnityHost(env, project_dir=folder)
        self.hosts.append(h)
        return h

    def key(self, kind, settings, inspector=False, dial=False):
        self.n += 1
        ctx = f"{kind}-{self.n}"
        self.s.app.send(action_event("willAppear", ctx, kind, settings=settings,
                                     controller="Encoder" if dial else "Keypad"))
        if inspector:
            self.s.app.send(inspector_event("propertyInspectorDidAppear", ctx, kind))
        self.s.sd_sync()
        return ctx

    def change(self, ctx, kind, settings):
        """The key's settings edited in its inspector; returns them."""
        self.s.app.send(action_event("didReceiveSettings", ctx, kind, settings=settings))
        return settings

    def press(self, ctx, kind, settings):
        self.s.app.send(action_event("keyDown", ctx, kind, settings=settings, state=0))

    def turn(self, ctx, kind, settings, ticks):
        self.s.app.send(action_event("dialRotate", ctx, kind, settings=settings, ticks=ticks,
                                     pressed=False, controller="Encoder"))

    # ---- what the application sees

    def wait_sd(self, predicate, what, mark=0):
        """The first command since `mark` whose parsed form satisfies `predicate`."""
        def found(items):
            for t in items[mark:]:
                m = parsed(t)
                if predicate(m):
                    return [m]
            return None
        return self.s.app.received.wait_for(found, what, extra=self.s.plugin.report)[0]

    def sent(self, event, ctx, mark):
        return [m for m in map(parsed, self.s.app.received.since(mark))
                if m.get("event") == event and m.get("context") == ctx]

    def outcome(self, ctx, mark):
        return self.wait_sd(lambda m: m.get("event") == "sendToPropertyInspector" and m.get("context") == ctx
                            and "outcome" in m.get("payload", {}), f"the outcome in {ctx}'s inspector",
                            mark)["payload"]["outcome"]

    def value_set(self, ctx, value, mark):
        """The dial's value stored (setSettings) and shown on its strip (setFeedback)."""
        self.wait_sd(lambda m: m.get("event") == "setSettings" and m.get("context") == ctx
                     and m["payload"].get("value") == value, f"{ctx}'s value {value!r} stored", mark)
        self.s.app.received.wait_text(command("setFeedback", ctx, {"value": value}), mark,
                                      extra=self.s.plugin.report)

    def status(self, expected, editors):
        """Waits until the last status in the open inspector is `editors` connected
        editors and `expected` announced ones as (project, keys, active), or no
        list at all for None."""
        def last(items):
            for t in reversed(items):
                m = parsed(t)
                if m.get("event") == "sendToPropertyInspector" and m.get("context") == self.watch \
                        and "editors" in m.get("payload", {}):
                    return m["payload"]
            return None

        def shown(payload):
            if payload is None:
                return None
            listed = payload.get("editorList")
            if listed is not None:
                self.assertEqual({e["unity"] for e in listed} - {UNITY}, set(), payload)
                listed = sorted((e["project"], e["keys"], e["active"]) for e in listed)
            return payload["editors"], listed

        want = (editors, None if expected is None else sorted(expected))
        self.s.app.received.wait_for(lambda items: shown(last(items)) == want,
                                     f"inspector status {want}",
                                     extra=lambda: f"last status: {last(self.s.app.received.snapshot())}\n"
                                                   + self.s.plugin.report())

    def wait_note(self, h, text):
        sim.wait_until(lambda: any(text in line for line in h.do("prefs")["shown"]),
                       f"Preferences saying {text!r}")

    def enter(self, state, h):
        """Brings the test to one state of the editors; returns the editor, if any."""
        if state == "answering":
            self.session()
            h = self.editor("Game")
            h.wait_status("Verified")
        elif state == "switched-off":
            h.do("prefs", toggle={"This editor answers keys": False})
        elif state == "refused":
            for old in self.hosts:
                old.kill()
            self.s.kill()
            self.session()
            h = self.editor("Game", late_proof=True)
            h.wait_status("Refused")
        else:
            for old in self.hosts:
                old.kill()
            self.s.kill()
            self.session()
            self.status(None, 0)
            return None
        self.status([("Game", state, True)], 1)
        return h

    # ---- the tests

    def test_each_failing_press_ends_in_the_alert_and_its_reason(self):
        # name, the editors' state, kind, settings, the reason's words and the field
        # it concerns (None: no editor to give one)
        failing = [
            ("no such object", "answering", "invoke-method", on_arm(target="Rig/Arn", method="Spin"),
             'no object "Rig/Arn" in the loaded scenes', "target"),
            ("no such component", "answering", "invoke-method", on_arm(component="Spinor", method="Spin"),
             'has no component "Spinor"', "component"),
            ("no such member", "answering", "set-field-property", on_arm(member="sped", value="2"),
             'no field or property "sped"', "member"),
            ("no such method", "answering", "invoke-method", on_arm(method="Spn"), 'no method "Spn"', "method"),
            ("a value that does not convert", "answering", "set-field-property",
             key_light(value="bright"), "bright", "value"),
            ("a project no editor has open", "answering", "execute-menu", dict(MENU, project="Other"), None, None),
            ("the editor switched off", "switched-off", "execute-menu", MENU, "does not answer keys", ""),
            ("the plugin refused", "refused", "execute-menu", MENU, "refused the plugin", ""),
            ("no editor", "none", "execute-menu", MENU, None, None),
        ]
        state, h = None, None
        for name, wanted, kind, settings, reason, field in failing:
            with self.subTest(name):
                if wanted != state:
                    h = self.enter(wanted, h)
                    state = wanted
                ctx = self.key(kind, settings, inspector=True)
                mark, host_mark = self.s.mark(), h.mark() if h else 0
                # Where the editors' state already says no one will act, the alert comes
                # at once, while the editor is held up (in the background, importing).
                at_once = state in ("switched-off", "refused")
                if at_once:
                    os.kill(h.proc.pid, signal.SIGSTOP)
                try:
                    self.press(ctx, kind, settings)
                    self.s.app.received.wait_text(command("showAlert", ctx), mark, extra=self.s.plugin.report)
                finally:
                    if at_once:
                        os.kill(h.proc.pid, signal.SIGCONT)
                if reason is None:
                    # No editor to act on it: the inspector's status says so instead.
                    self.s.sd_sync()
                    self.assertEqual(self.sent("sendToPropertyInspector", ctx, mark), [])
                    continue
                got = self.outcome(ctx, mark)
                self.assertEqual((got["ok"], got["field"], got["editor"]), (False, field, "Game"), got)
                self.assertIn(reason, got["reason"])
                self.assertEqual(self.sent("showOk", ctx, mark), [])
                if kind == "execute-menu":
                    self.assertEqual(h.since(host_mark, "menu"), [], h.report())

        # An editor that never announced itself keeps the rules of before: the press
        # goes to it, and no alert comes ahead of what it does.
        old = self.s.connect_editor("editor of an earlier release")
        self.status(None, 1)
        ctx = self.key("execute-menu", MENU)
        mark, old_mark = self.s.mark(), len(old.received)
        self.press(ctx, "execute-menu", MENU)
        got = [parsed(t) for t in self.s.editor_messages(old, old_mark)]
        self.assertEqual([(m["action"], m["context"]) for m in got], [("execute-menu", ctx)])
        self.assertEqual(self.sent("showAlert", ctx, mark), [])

    def test_a_done_press_shows_the_check_mark_where_nothing_else_shows_it(self):
        self.session()
        h = self.editor("Game")
        self.status([("Game", "answering", True)], 1)
        # name, kind, settings, a host line's member and the start of its text, whether
        # the key shows the check mark
        done = [
            ("a method called", "invoke-method", on_arm(method="SetSpeed", value="2.5"),
             ("text", "Spinner: SetSpeed 2.5"), True),
            ("a member set", "set-field-property", key_light(value="3"),
             ("undo", "Key Light: Tessaline: set Light.intensity"), True),
            ("a menu item run", "execute-menu", {"menu": "Tools/Reset Spinners"},
             ("menu", "Tools/Reset Spinners"), True),
            ("a handler run", "scripted", {"handler": "record"}, ("text", "ProjectTools: record scripted"), True),
            ("play mode entered: the editor shows it", "play-mode", {}, ("play", True), False),
        ]
        for name, kind, settings, shown, ok_mark in done:
            with self.subTest(name):
                ctx = self.key(kind, settings, inspector=True)
                mark, host_mark = self.s.mark(), h.mark()
                self.press(ctx, kind, settings)
                member, start = shown
                h.wait(lambda i: i.get(member) == start or isinstance(start, str)
                       and str(i.get(member, "")).startswith(start), name, host_mark)
                got = self.outcome(ctx, mark)
                self.assertEqual((got["ok"], got["reason"], got["editor"]), (True, "", "Game"), got)
                # The check mark, if any, is sent before the inspector hears the outcome.
                self.assertEqual(len(self.sent("showOk", ctx, mark)), int(ok_mark))
                self.assertEqual(self.sent("showAlert", ctx, mark), [])

        # "Send test title" for a key no one has: the plugin says so, the page shows it.
        h.do("prefs", type={"Group ID": "nobody", "ID": "7"}, press=["Send test title"])
        self.wait_note(h, 'No key has Group ID "nobody" and ID "7"')

    def test_a_dial_steps_from_the_scene_and_within_its_bounds(self):
        self.session(debug="1")
        h = self.editor("Game")
        self.status([("Game", "answering", True)], 1)
        kind = "set-field-property"

        # The key stores 5; the scene's light has 1: the dial shows the scene's.
        dial = key_light(value="5", dial=True)
        mark = self.s.mark()
        ctx = self.key(kind, dial, inspector=True, dial=True)
        self.value_set(ctx, "1", mark)

        # Changed in the editor (here by a key): the dial follows.
        setter = key_light(value="2")
        setter_ctx = self.key(kind, setter)
        mark = self.s.mark()
        self.press(setter_ctx, kind, setter)
        self.value_set(ctx, "2", mark)

        # A turn steps from there by the member's step (a float's 0.1), the editor
        # sets it, and no check mark comes for a tick.
        mark, host_mark = self.s.mark(), h.mark()
        self.turn(ctx, kind, dial, 3)
        turned = time.monotonic()
        self.value_set(ctx, "2.3", mark)
        self.assertIs(self.outcome(ctx, mark)["ok"], True)
        self.assertEqual(h.do("get", target="Lights/Key Light", component="Light", member="intensity")["value"], "2.3")
        self.assertEqual(self.sent("showOk", ctx, mark), [])

        # A value reported right after a turn would undo the newer step: ignored. The
        # member is changed at once after the turn, so the report comes well within it.
        dropped = len(self.dropped_reports())
        mark = self.s.mark()
        self.turn(ctx, kind, dial, 1)
        turned = time.monotonic()
        self.press(setter_ctx, kind, self.change(setter_ctx, kind, key_light(value="4")))
        self.value_set(ctx, "2.4", mark)
        sim.wait_until(lambda: len(self.dropped_reports()) > dropped, "the plugin ignoring a report")
        self.assertLess(time.monotonic() - turned, QUIET_S, "too slow to show the rule: the report came late")
        self.assertEqual(h.do("get", target="Lights/Key Light", component="Light", member="intensity")["value"], "4")
        time.sleep(max(0.0, QUIET_S + 0.1 - (time.monotonic() - turned)))
        # Later ones count again.
        self.press(setter_ctx, kind, self.change(setter_ctx, kind, key_light(value="6")))
        self.value_set(ctx, "6", mark)
        self.assertEqual([m for m in self.sent("setSettings", ctx, mark) if m["payload"]["value"] == "4"], [])

        # name, kind, component, settings, the turns, the values they give, what the
        # editor shows for the last (a host line's member and text)
        stepped = [
            ("a float clamped at max", kind, "Spinner", {"member": "speed", "min": "0", "max": "1.2"},
             [1, 5, -3], ["1.1", "1.2", "0.9"], ("undo", "Arm: Tessaline: set Spinner.speed")),
            ("an int by 1, clamped at min", kind, "Spinner", {"member": "turns", "min": "-2", "max": "10"},
             [-1, -5, 3], ["-1", "-2", "1"], ("undo", "Arm: Tessaline: set Spinner.turns")),
            ("a struct's part by its steps; one bound alone does not clamp", kind, "Transform",
             {"member": "localPosition.y", "min": "0", "steps": "0.5"}, [-3, 1], ["-1.5", "-1.0"],
             ("undo", "Arm: Tessaline: set Transform.localPosition.y")),
            ("a Dial Invoke from the member it names", "dial-invoke", "Spinner",
             {"member": "speed", "method": "SetSpeed"}, [2], ["1.1"], ("text", "Spinner: SetSpeed 1.1")),
        ]
        for name, kind, component, extra, turns, values, shown in stepped:
            with self.subTest(name):
                dial = dict({"target": "Rig/Arm", "component": component, "dial": True}, **extra)
                mark = self.s.mark()
                ctx = self.key(kind, dial, dial=True)
                self.wait_sd(lambda m: m.get("event") == "setSettings" and m.get("context") == ctx,
                             "the scene's value", mark)
                for ticks, value in zip(turns, values):
                    mark, host_mark = self.s.mark(), h.mark()
                    self.turn(ctx, kind, dial, ticks)
                    self.value_set(ctx, value, mark)
                h.wait(lambda i: i.get(shown[0]) == shown[1], "the editor setting the last value", host_mark)
        self.assertEqual(h.do("get", target="Rig/Arm", component="Spinner", member="speed")["value"], "1.1")
        self.assertIn("-1", h.do("get", target="Rig/Arm", component="Transform", member="localPosition")["value"])

    def dropped_reports(self):
        return [l for l in self.s.log_lines() if "memberValue dropped: the dial turned less than a second ago" in l]

    def test_only_the_editor_focused_last_acts(self):
        self.session()
        game = self.editor("Game", background=True)
        self.status([("Game", "answering", True)], 1)
        tools = self.editor("Tools", background=True)
        self.status([("Game", "answering", True), ("Tools", "answering", False)], 2)
        # An editor of an earlier release is there too: it gets every key message.
        old = self.s.connect_editor("editor of an earlier release")
        old_mark = len(old.received)
        self.status([("Game", "answering", True), ("Tools", "answering", False)], 3)
        sent = []
        for active, other in ((tools, game), (game, tools), (tools, game)):
            name, other_name = ("Tools", "Game") if active is tools else ("Game", "Tools")
            with self.subTest(active=name):
                other.do("focus", active=False)
                active.do("focus", active=True)
                self.status([(name, "answering", True), (other_name, "answering", False)], 3)
                self.wait_note(other, f"Another Unity Editor ({name}) answers keys")
                ctx = self.key("execute-menu", MENU, inspector=True)
                mark, marks = self.s.mark(), (active.mark(), other.mark())
                self.press(ctx, "execute-menu", MENU)
                sent.append(("execute-menu", ctx))
                active.wait(lambda i: i.get("menu") == MENU["menu"], f"the menu item in {name}", marks[0])
                self.assertEqual(self.outcome(ctx, mark)["editor"], name)
                other.seen_by_editor(f'"context": "{ctx}"')
                self.assertEqual(other.since(marks[1], "menu"), [], other.report())

        # A key naming its project is for that project's editor, wherever the focus is.
        settings = dict(MENU, project="Game")
        ctx = self.key("execute-menu", settings)
        marks = (game.mark(), tools.mark())
        self.press(ctx, "execute-menu", settings)
        sent.append(("execute-menu", ctx))
        game.wait(lambda i: i.get("menu") == MENU["menu"], "the menu item in Game", marks[0])
        tools.seen_by_editor(f'"context": "{ctx}"')
        self.assertEqual(tools.since(marks[1], "menu"), [], tools.report())

        # The play key shows the play mode of the active editor.
        play = self.key("play-mode", {})
        mark, host_mark = self.s.mark(), tools.mark()
        self.press(play, "play-mode", {})
        sent.append(("play-mode", play))
        tools.wait(lambda i: i.get("play") is True, "play mode in Tools", host_mark)
        self.s.app.received.wait_text(command("setState", play, {"state": 1}), mark, extra=self.s.plugin.report)
        mark = self.s.mark()
        tools.do("focus", active=False)
        game.do("focus", active=True)
        self.s.app.received.wait_text(command("setState", play, {"state": 0}), mark, extra=self.s.plugin.report)

        # The active editor quits: the other one takes over.
        tools.finish()
        self.status([("Game", "answering", True)], 2)
        ctx = self.key("execute-menu", MENU)
        mark = game.mark()
        self.press(ctx, "execute-menu", MENU)
        sent.append(("execute-menu", ctx))
        game.wait(lambda i: i.get("menu") == MENU["menu"], "the menu item in Game once Tools quit", mark)

        # A dial's value goes to every editor that speaks of it, never to the old one.
        self.key("set-field-property", key_light(dial=True), dial=True)
        got = [parsed(t) for t in self.s.editor_messages(old, old_mark)]
        actions = [(m["action"], m["context"]) for m in got]
        self.assertEqual([a for a in actions if a[0] in ("execute-menu", "play-mode")], sent, got)
        self.assertEqual(NEW_ACTIONS & {a for a, _ in actions}, set(), got)


if __name__ == "__main__":
    unittest.main()
