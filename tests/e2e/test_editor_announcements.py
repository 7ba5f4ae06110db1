"""Editors that prove themselves and announce what they speak, through the real
plugin, with a Python editor doing the proof both ways: its press outcomes show
on the key, a press no editor will act on shows the alert at once, the active
editor follows focus, a reported member value becomes the dial's value except
right after a turn, and an editor speaking only the older protocol keeps
today's behaviour and never sees a new message."""

import json
import os
import pathlib
import secrets
import shutil
import tempfile
import time

import base
import sim

SERVER = f"127.0.0.1:{sim.EDITOR_PORT}"
SPEAKS = ["active-editor", "key-settings", "key-gone", "key-check", "pressOutcome",
          "memberValue", "editorFocus", "editorStatus", "checkKey"]
NEW_ACTIONS = {"prove-editor", "active-editor", "key-settings", "key-gone", "key-check"}


def client_end(editor):
    return f"127.0.0.1:{editor.local_port}"


def action_of(text):
    return json.loads(text).get("action")


class Announcements(base.SessionCase):
    editor = False  # every test connects the editors it needs

    @classmethod
    def setUpClass(cls):
        cls.state_home = pathlib.Path(tempfile.mkdtemp(prefix="tessaline-state-"))
        cls.folder = cls.state_home / "tessaline"
        cls.folder.mkdir(mode=0o700)
        saved = os.environ.get("XDG_STATE_HOME")
        os.environ["XDG_STATE_HOME"] = str(cls.state_home)
        try:
            super().setUpClass()
        finally:
            if saved is None:
                os.environ.pop("XDG_STATE_HOME")
            else:
                os.environ["XDG_STATE_HOME"] = saved

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            shutil.rmtree(cls.state_home, ignore_errors=True)

    # ---- the editor's side of the protocol

    def connect(self, name):
        editor = self.s.connect_editor(name=name)
        self.addCleanup(lambda: editor.closed.is_set() or editor.close())
        return editor

    def wait_action(self, editor, action, mark):
        got = editor.received.wait_for(
            lambda items: [m for m in items[mark:] if action_of(m) == action], action,
            extra=self.s.plugin.report)
        return json.loads(got[0])

    def prove(self, editor, answer=None):
        """The plugin's proof checked, then the editor's own given; returns the
        question's file name."""
        name, nonce = secrets.token_hex(16), secrets.token_hex(16)
        path = self.folder / name
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(nonce)
        self.addCleanup(path.unlink, missing_ok=True)
        mark = self.editor_mark(editor)
        editor.send(sim.prove_plugin(name))
        proof = self.wait_action(editor, "plugin-proof", mark)
        self.assertEqual(proof["settings"]["answer"],
                         sim.proof_answer(nonce.encode(), name, client_end(editor), SERVER))
        mark = self.editor_mark(editor)
        editor.send(sim.editor_event("proveEditor", {}, context=None))
        question = self.wait_action(editor, "prove-editor", mark)
        file = question["settings"]["file"]
        key = (self.folder / file).read_bytes()
        self.assertEqual(os.stat(self.folder / file).st_mode & 0o777, 0o600)
        if answer is None:
            answer = sim.proof_answer(key, file, client_end(editor), SERVER,
                                      label="tessaline-editor-proof-1")
        editor.send(sim.editor_event("editorProof", {"file": file, "answer": answer}, context=None))
        self.s.editor_sync(editor)
        self.assertFalse((self.folder / file).exists())
        return file

    def hello(self, editor, project, keys="answering", speaks=SPEAKS):
        editor.send(sim.editor_event("editorHello", {
            "project": project, "unity": "6000.0.23f1", "package": "0.3.0", "speaks": speaks,
            "keys": keys}, context=None))
        self.s.editor_sync(editor)

    def announced(self, name, project, keys="answering", speaks=SPEAKS):
        editor = self.connect(name)
        self.prove(editor)
        self.hello(editor, project, keys, speaks)
        return editor

    def press(self, context, kind):
        return self.send_events(sim.action_event("keyDown", context, kind, settings={}, state=0))

    def outcome(self, editor, context, ok, reason="", field="", turn=False):
        return self.send_editor(sim.editor_event(
            "pressOutcome", {"ok": ok, "reason": reason, "field": field, "turn": turn},
            context=context), editor=editor)

    # ---- tests

    def test_a_proved_editors_outcome_shows_on_the_key(self):
        editor = self.announced("game", "Game")
        ctx = self.appear("execute-menu", settings={"menu": "Assets/Refresh"})
        mark = self.editor_mark(editor)
        self.assertEqual(self.press(ctx, "execute-menu"), [])
        self.wait_action(editor, "execute-menu", mark)
        self.assertEqual(self.outcome(editor, ctx, False, "no menu item", "menu"),
                         [sim.command("showAlert", ctx)])
        self.press(ctx, "execute-menu")
        self.assertEqual(self.outcome(editor, ctx, True), [sim.command("showOk", ctx)])
        # Nothing in flight any more: a further outcome is no answer to anything.
        self.assertEqual(self.outcome(editor, ctx, False), [])

    def test_an_unproved_editors_newer_events_count_for_nothing(self):
        wrong = self.connect("wrong")
        self.prove(wrong, answer="0" * 64)
        bare = self.connect("bare")
        ctx = self.appear("execute-menu", settings={"menu": "Assets/Refresh"})
        for editor in (wrong, bare):
            with self.subTest(editor=editor.name):
                self.hello(editor, "Evil", "switched-off")
                mark = self.editor_mark(editor)
                # Unannounced editors are connected: a press goes out as today, no alert.
                self.assertEqual(self.press(ctx, "execute-menu"), [])
                self.wait_action(editor, "execute-menu", mark)
                self.assertEqual(self.outcome(editor, ctx, False), [])
                editor.send(sim.editor_event("checkKey", {"group-id": "", "id": ""}, context=None))
                got = self.editor_got(mark, editor)
                self.assertEqual([action_of(m) for m in got], ["execute-menu"])

    def test_an_unanswered_question_is_deleted_after_ten_seconds(self):
        late = self.connect("late")
        mark = self.editor_mark(late)
        late.send(sim.editor_event("proveEditor", {}, context=None))
        file = self.wait_action(late, "prove-editor", mark)["settings"]["file"]
        key = (self.folder / file).read_bytes()
        sim.wait_until(lambda: not (self.folder / file).exists(), "the question's file gone",
                       timeout=15)
        answer = sim.proof_answer(key, file, client_end(late), SERVER,
                                  label="tessaline-editor-proof-1")
        late.send(sim.editor_event("editorProof", {"file": file, "answer": answer}, context=None))
        # Still unproved: its hello does not count, so a press behaves as today.
        self.hello(late, "Late", keys="switched-off")
        ctx = self.appear("scripted", settings={"handler": "h"})
        self.assertEqual(self.press(ctx, "scripted"), [])

    def test_a_press_no_editor_will_act_on_shows_the_alert_at_once(self):
        editor = self.announced("off", "Game", keys="switched-off")
        ctx = self.appear("scripted", settings={"handler": "h"})
        mark = self.editor_mark(editor)
        self.assertEqual(self.press(ctx, "scripted"), [sim.command("showAlert", ctx)])
        self.wait_action(editor, "scripted", mark)  # the message still goes out
        self.send_editor(sim.editor_event("editorStatus", {"keys": "answering"}, context=None),
                         editor=editor)
        self.assertEqual(self.press(ctx, "scripted"), [])

    def test_an_editor_of_the_older_protocol_keeps_todays_behaviour(self):
        old = self.connect("old")
        old_mark = self.editor_mark(old)
        off = self.announced("off", "Game", keys="switched-off")
        ctx = self.appear("set-field-property",
                          settings={"target": "Sun", "component": "Light", "member": "intensity",
                                    "type": "float", "value": "1"})
        # The older editor may act: no alert; both hear the press.
        self.assertEqual(self.press(ctx, "set-field-property"), [])
        off.send(sim.editor_event("editorFocus", {}, context=None))
        self.disappear(ctx, "set-field-property")
        got = self.editor_got(old_mark, old)
        self.assertIn("set-field-property", [action_of(m) for m in got])
        self.assertEqual([m for m in got if action_of(m) in NEW_ACTIONS], [])

    def test_the_active_editor_follows_focus_and_leaving(self):
        a = self.announced("a", "A")
        b = self.announced("b", "B")

        def told(editor, mark):
            return [json.loads(m)["settings"] for m in self.editor_got(mark, editor)
                    if action_of(m) == "active-editor"]
        marks = [self.editor_mark(e) for e in (a, b)]
        self.send_editor(sim.editor_event("editorFocus", {}, context=None), editor=b)
        self.assertEqual(told(a, marks[0]), [{"active": False, "project": "B"}])
        self.assertEqual(told(b, marks[1]), [{"active": True, "project": "B"}])
        # Only the active editor counts for the alert: B switched off, A answering.
        self.send_editor(sim.editor_event("editorStatus", {"keys": "switched-off"}, context=None),
                         editor=b)
        ctx = self.appear("scripted", settings={"handler": "h"})
        self.assertEqual(self.press(ctx, "scripted"), [sim.command("showAlert", ctx)])
        mark = self.editor_mark(a)
        b.close()
        b.wait_closed()
        a.received.wait_for(lambda items: any(action_of(m) == "active-editor" for m in items[mark:]),
                            "active-editor after B left", extra=self.s.plugin.report)
        self.assertEqual(told(a, mark), [{"active": True, "project": "A"}])
        self.assertEqual(self.press(ctx, "scripted"), [])

    def test_a_member_value_becomes_the_dials_value_except_right_after_a_turn(self):
        settings = {"target": "Sun", "component": "Light", "member": "intensity", "type": "float",
                    "value": "1.0", "dial": True, "min": 0, "max": "1.5"}
        ctx = self.name("dial")
        self.s.app.send(sim.action_event("willAppear", ctx, "set-field-property",
                                         settings=settings, controller="Encoder"))
        self.addCleanup(self.disappear, ctx, "set-field-property")
        # A key of the same kind sets its own value: the editor hears nothing of it.
        self.appear("set-field-property", settings=settings)
        editor = self.connect("game")
        self.prove(editor)
        mark = self.editor_mark(editor)
        self.hello(editor, "Game")
        sent = self.wait_action(editor, "key-settings", mark)
        self.assertEqual([action_of(m) for m in self.editor_got(mark, editor)].count("key-settings"), 1)
        self.assertEqual(sent["context"], ctx)
        self.assertEqual(sent["settings"], {"kind": "set-field-property", "settings": settings})

        def report(value):
            return self.send_editor(sim.editor_event(
                "memberValue", {"value": value, "type": "float"}, context=ctx), editor=editor)
        stored = dict(settings, value="1.4")
        self.assertEqual(report("1.4"), [sim.command("setSettings", ctx, stored),
                                         sim.command("setFeedback", ctx, {"value": "1.4"})])
        # The turn steps from the scene's value and stops at max.
        turn = self.send_events(sim.action_event("dialRotate", ctx, "set-field-property",
                                                 settings=settings, ticks=3, pressed=False,
                                                 controller="Encoder"))
        self.assertEqual(turn[0], sim.command("setSettings", ctx, dict(settings, value="1.5")))
        self.assertEqual(report("0.2"), [])
        time.sleep(1.1)
        self.assertEqual(report("0.2")[0], sim.command("setSettings", ctx, dict(settings, value="0.2")))


if __name__ == "__main__":
    import unittest
    unittest.main()
