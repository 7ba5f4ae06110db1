"""Keys that say what became of them, with the package in the Unity stand-in and
the real plugin: a failing press ends in the alert on its key and the reason in
its open inspector, a done one in the check mark, a test title for no key says
so; with two editors only the one focused last acts, and the other takes over
once focused; an editor speaking only the earlier protocol still gets every key
message and nothing new."""

import json
import unittest

import sim
from sim import action_event, command, inspector_event
from test_unity_package import UserFolders
from unity_host import UnityHost

NEW_ACTIONS = {"prove-editor", "active-editor", "key-settings", "key-gone", "key-check"}


def spinner(**settings):
    return dict({"target": "Rig/Arm", "component": "Spinner"}, **settings)


class UnityOutcomeTest(unittest.TestCase):
    """Each test has its own plugin and editors."""

    def setUp(self):
        self.folders = UserFolders()
        self.addCleanup(self.folders.remove)
        self.hosts = []
        self.s = self.folders.start_session()
        self.addCleanup(self.s.kill)
        self.n = 0

    def tearDown(self):
        for h in self.hosts:
            h.kill()

    def editor(self, project, background=False):
        folder = self.folders.root / "projects" / project
        folder.mkdir(parents=True)
        env = self.folders.env()
        if background:
            env["TESSALINE_HOST_BACKGROUND"] = "1"
        h = UnityHost(env, project_dir=folder)
        self.hosts.append(h)
        h.wait_status("Verified")
        self.wait_announced(project)
        return h

    def wait_announced(self, project):
        """Until the plugin lists the editor of `project` (its hello counted): a
        press the plugin relayed before that is answered by the rules of before."""
        probe = self.key("scripted", {}, inspector=True)

        def listed(items):
            for t in items:
                m = json.loads(t)
                if m.get("context") == probe and any(e.get("project") == project for e in m.get("payload", {}).get("editorList", [])):
                    return [m]
            return None
        self.s.app.received.wait_for(listed, f"the editor of {project} announced", extra=self.s.plugin.report)
        self.s.app.send(inspector_event("propertyInspectorDidDisappear", probe, "scripted"))

    def key(self, kind, settings, inspector=False):
        self.n += 1
        ctx = f"{kind}-{self.n}"
        self.s.app.send(action_event("willAppear", ctx, kind, settings=settings))
        if inspector:
            self.s.app.send(inspector_event("propertyInspectorDidAppear", ctx, kind))
        self.s.sd_sync()
        return ctx

    def press(self, ctx, kind, settings):
        self.s.app.send(action_event("keyDown", ctx, kind, settings=settings, state=0))

    def outcome_in_inspector(self, ctx, mark):
        def found(items):
            for t in items[mark:]:
                m = json.loads(t)
                if m.get("event") == "sendToPropertyInspector" and m.get("context") == ctx and "outcome" in m.get("payload", {}):
                    return [m["payload"]["outcome"]]
            return None
        return self.s.app.received.wait_for(found, f"the outcome in {ctx}'s inspector", extra=self.s.plugin.report)[0]

    def wait_note(self, h, text):
        sim.wait_until(lambda: any(text in line for line in h.do("prefs")["shown"]), f"Preferences saying {text!r}")

    def test_each_press_ends_on_its_key(self):
        h = self.editor("Game")
        # name, kind, settings, what the reason says
        failing = [
            ("no such object", "invoke-method", {"target": "Rig/Arn", "component": "Spinner", "method": "Spin"}, 'no object "Rig/Arn"'),
            ("no such component", "invoke-method", {"target": "Rig/Arm", "component": "Spinor", "method": "Spin"}, 'no component "Spinor"'),
            ("no such member", "set-field-property", spinner(member="sped", value="2"), '"sped"'),
            ("no such method", "invoke-method", spinner(method="Spn"), '"Spn"'),
            ("a value that does not convert", "set-field-property", spinner(member="speed", value="fast"), "fast"),
            ("no such menu item", "execute-menu", {"menu": "Tools/Nothing"}, '"Tools/Nothing"'),
        ]
        for name, kind, settings, reason in failing:
            with self.subTest(name):
                ctx = self.key(kind, settings, inspector=True)
                mark = self.s.mark()
                self.press(ctx, kind, settings)
                self.s.app.received.wait_text(command("showAlert", ctx), mark, extra=self.s.plugin.report)
                outcome = self.outcome_in_inspector(ctx, mark)
                self.assertIs(outcome["ok"], False, outcome)
                self.assertIn(reason, outcome["reason"])
                self.assertEqual(outcome["editor"], "Game")

        # Done: the check mark, where nothing else in the editor shows it.
        settings = spinner(method="SetSpeed", value="2.5")
        ctx = self.key("invoke-method", settings)
        mark = self.s.mark()
        self.press(ctx, "invoke-method", settings)
        self.s.app.received.wait_text(command("showOk", ctx), mark, extra=self.s.plugin.report)

        # Switched off in this project: the press is refused on the key, and not run.
        h.do("prefs", toggle={"This editor answers keys": False})
        settings = {"menu": "Assets/Refresh"}
        ctx = self.key("execute-menu", settings, inspector=True)
        mark, host_mark = self.s.mark(), h.mark()
        self.press(ctx, "execute-menu", settings)
        self.s.app.received.wait_text(command("showAlert", ctx), mark, extra=self.s.plugin.report)
        h.seen_by_editor(f'"context": "{ctx}"')
        self.assertEqual(h.since(host_mark, "menu"), [])
        self.assertIn("does not answer keys", " ".join(h.do("prefs")["shown"]))

        # "Send test title" for a key no one has: the plugin says so, the page shows it.
        h.do("prefs", type={"Group ID": "nobody", "ID": "7"}, press=["Send test title"])
        self.wait_note(h, 'No key has Group ID "nobody" and ID "7"')

    def test_only_the_editor_focused_last_acts(self):
        game = self.editor("Game", background=True)
        tools = self.editor("Tools", background=True)
        menu = {"menu": "Assets/Refresh"}
        for active, other in ((game, tools), (tools, game), (game, tools)):
            with self.subTest(active=active is game and "Game" or "Tools"):
                other.do("focus", active=False)
                active.do("focus", active=True)
                name = "Game" if active is game else "Tools"
                self.wait_note(other, f"Another Unity Editor ({name}) answers keys")
                ctx = self.key("execute-menu", menu)
                marks = (active.mark(), other.mark())
                self.press(ctx, "execute-menu", menu)
                active.wait(lambda i: i.get("menu") == "Assets/Refresh", f"the menu item in {name}", marks[0])
                other.seen_by_editor(f'"context": "{ctx}"')
                self.assertEqual(other.since(marks[1], "menu"), [], other.report())

        # A key naming its project is for that project's editor, wherever the focus is.
        settings = dict(menu, project="Tools")
        ctx = self.key("execute-menu", settings)
        marks = (game.mark(), tools.mark())
        self.press(ctx, "execute-menu", settings)
        tools.wait(lambda i: i.get("menu") == "Assets/Refresh", "the menu item in Tools", marks[1])
        game.seen_by_editor(f'"context": "{ctx}"')
        self.assertEqual(game.since(marks[0], "menu"), [], game.report())

    def test_an_editor_of_the_earlier_protocol_sees_nothing_new(self):
        h = self.editor("Game")
        old = self.s.connect_editor("editor of an earlier release")
        mark = len(old.received)
        host_mark = h.mark()
        dial = spinner(member="speed", value="1", dial=True)
        self.key("set-field-property", dial, inspector=True)
        menu = {"menu": "Assets/Refresh"}
        ctx = self.key("execute-menu", menu)
        self.press(ctx, "execute-menu", menu)
        h.wait(lambda i: i.get("menu") == "Assets/Refresh", "the menu item", host_mark)
        got = self.s.editor_messages(old, mark)
        actions = [json.loads(t)["action"] for t in got]
        self.assertIn("execute-menu", actions, got)
        self.assertEqual(NEW_ACTIONS & set(actions), set(), got)


if __name__ == "__main__":
    unittest.main()
