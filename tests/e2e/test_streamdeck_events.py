"""Stream Deck events through the real executable: the dispatch table, the
seven action kinds, the commands sent back and the messages to the editor."""

import collections
import unittest

import sim
from base import SessionCase, truthy
from sim import action_event, command, editor_message, editor_event

ABSENT = sim._ABSENT
UNCHANGED = object()


def appear_event(ctx, kind, settings=ABSENT, state=ABSENT):
    return action_event("willAppear", ctx, kind, settings=settings, state=state)


class WithEditorTest(SessionCase):
    """One editor connected throughout."""

    def test_every_kind_appears_and_a_press_reaches_the_editor(self):
        Case = collections.namedtuple("Case", "kind appear_state settings event press_state state")
        cases = [
            Case("invoke-method", 0, {"id": "a", "group-id": "g", "type": "int", "value": "7"},
                 "keyDown", 1, 1),
            Case("set-field-property", 1,
                 {"value": 1.0, "zeta": [1e16, None, True, 1e-05], "name": "h\u00e9llo \u2603 \U0001d11e"},
                 "dialDown", 0, 0),
            Case("play-mode", 0, {}, "touchTap", 1, 1),
            Case("pause-mode", 1, {"nested": {"b": 1, "a": [2, {"c": "d"}]}}, "keyDown", 0, 0),
            Case("execute-menu", 1, {"menu": "Assets/Refresh"}, "keyDown", ABSENT, 0),
            Case("dial-invoke", 0, {"value": "10", "steps": "0.25"}, "dialDown", 0, 1),
            Case("dial-invoke", 2, {"value": "10", "steps": "0.25"}, "keyDown", 1, 1),
            Case("dial-invoke", 3, {"steps": "1"}, "touchTap", 1, 0),
            Case("scripted", 0, {"script": "Build.cs", "value": 5, "big": 123456789012345678901234567890},
                 "touchTap", 1, 1),
        ]
        for c in cases:
            with self.subTest(kind=c.kind, event=c.event, appear_state=c.appear_state):
                ctx = self.name(c.kind)
                got = self.send_events(appear_event(ctx, c.kind, c.settings, c.appear_state))
                self.addCleanup(self.disappear, ctx)
                feedback = ([command("setFeedback", ctx, {"value": c.settings["value"]})]
                            if "value" in c.settings else [])
                # Of these settings only the menu item names a target: its default title.
                title = ([command("setTitle", ctx, {"title": "Refresh"})]
                         if c.settings.get("menu") == "Assets/Refresh" else [])
                self.assertEqual(got, feedback + title,
                                 "willAppear sends the dial feedback when there is a value")
                mark = self.editor_mark()
                # The event's own settings are not the action's: the action
                # keeps those it appeared with.
                got = self.send_events(action_event(c.event, ctx, c.kind, settings={"other": 1},
                                                    state=c.press_state))
                self.assertEqual(got, [], "no alert while an editor is connected")
                self.assertEqual(self.editor_got(mark),
                                 [editor_message(c.kind, ctx, c.settings, c.state)])

    def test_release_sends_state_only_after_the_editor_set_it(self):
        cases = [
            ("play-mode", editor_event("playModeStateChanged", {"state": 1}), True),
            ("pause-mode", editor_event("pauseModeStateChanged", {"state": 1}), True),
            ("execute-menu", None, False),
            ("invoke-method", None, False),
        ]
        for kind, impose, flags in cases:
            with self.subTest(kind=kind):
                ctx = self.appear(kind, settings={})
                impose = impose or editor_event("setState", {"state": 1}, context=ctx)

                def ev(name, state):
                    return action_event(name, ctx, kind, settings={}, state=state)
                self.assertEqual(self.send_events(ev("keyDown", 1), ev("keyUp", 0)), [])
                self.assertEqual(self.send_editor(impose), [command("setState", ctx, {"state": 1})])
                mark = self.editor_mark()
                released = self.send_events(ev("keyUp", 0), ev("dialUp", 1))
                if flags:
                    self.assertEqual(released, [command("setState", ctx, {"state": 0}),
                                                command("setState", ctx, {"state": 1})],
                                     "every release sends its state until the next press")
                else:
                    self.assertEqual(released, [])
                self.assertEqual(self.editor_got(mark), [], "nothing goes to the editor on release")
                self.assertEqual(self.send_events(ev("keyDown", 0), ev("keyUp", 1)), [],
                                 "a press clears the flag")

    def test_dial_turns(self):
        Case = collections.namedtuple("Case", "kind settings ticks pressed value outcome state",
                                      defaults=(UNCHANGED, "ok", None))
        cases = [
            # the typed step of invoke-method and set-field-property
            Case("invoke-method", {"type": "int", "value": "7"}, -2, False, "5"),
            Case("invoke-method", {"type": "int", "value": " 7 "}, 1, False, "8"),
            Case("set-field-property", {"type": "int", "value": "007"}, 1, False, "8"),
            Case("set-field-property", {"type": "int", "value": "+4"}, -10, False, "-6"),
            Case("invoke-method", {"type": "int", "value": 7}, 3, False, "10"),
            Case("invoke-method", {"type": "int", "value": -2.9}, 0, False, "-2"),
            Case("set-field-property", {"value": "1.50", "type": "float", "unit": "m"}, 1, False, "1.60"),
            Case("invoke-method", {"type": "float", "value": "2"}, 1, False, "2.1"),
            Case("invoke-method", {"type": "float", "value": "0.3"}, -3, False, "0.0"),
            Case("set-field-property", {"type": "float", "value": "1e3"}, 1, False, "1000.1"),
            Case("invoke-method", {"type": "float", "value": "12345678901234567890123456789"}, 1, False,
                 "1.234567890123456789012345679E+28"),
            Case("invoke-method", {"type": "float", "value": 1.1}, 1, False, "1.200000000000000088817841970"),
            Case("invoke-method", {"type": "float", "value": "-0.05"}, 1, False, "0.05"),
            Case("invoke-method", {"type": "bool", "value": "yes"}, 1, False, "False"),
            Case("set-field-property", {"type": "bool", "value": "False"}, 1, False, "True"),
            Case("invoke-method", {"type": "bool", "value": "TRUE"}, -1, False, "False"),
            Case("invoke-method", {"type": "bool", "value": " true"}, 1, False, "True"),
            # invoke-method drops a failed step; set-field-property fails the event
            Case("invoke-method", {"type": "int", "value": "3.0"}, 1, False),
            Case("set-field-property", {"type": "int", "value": "3.0"}, 1, False, outcome="fail"),
            Case("invoke-method", {"value": "3"}, 1, False),
            Case("set-field-property", {"value": "3"}, 1, False, outcome="fail"),
            Case("invoke-method", {"type": "float", "value": "abc"}, 1, False),
            Case("set-field-property", {"type": "bool", "value": 5}, 1, False, outcome="fail"),
            # a type the dial cannot step: a warning, settings unchanged
            Case("invoke-method", {"type": "string", "value": "x"}, 1, False, outcome="warn"),
            Case("set-field-property", {"type": "Int", "value": "1"}, 1, False, outcome="warn"),
            # the editor hears of a turn when the dial is pressed or "dial" is true
            Case("invoke-method", {"type": "int", "value": "1"}, 1, True, "2"),
            Case("invoke-method", {"type": "int", "value": "1", "dial": "false"}, 1, False, "2"),
            Case("invoke-method", {"type": "int", "value": "1", "dial": False}, 1, False, "2"),
            Case("invoke-method", {"type": "int", "value": "1", "dial": 0}, 1, False, "2"),
            Case("invoke-method", {"type": "int", "value": "1", "dial": 1}, 1, False, "2"),
            Case("set-field-property", {"type": "int", "value": "1"}, 1, "yes", "2"),
            # kinds without a step of their own report the ticks as state
            Case("execute-menu", {"value": "v"}, 4, True),
            Case("scripted", {}, -3, True),
            Case("play-mode", {}, 2, False),
            # dial-invoke: the turned mark and the decimal step
            Case("dial-invoke", {"value": "10", "steps": "0.25"}, 2, True, "10.50", state=2),
            Case("dial-invoke", {"value": "10", "steps": "5"}, -1, True, "5", state=2),
            Case("dial-invoke", {"value": 10, "steps": 0.5}, 1, True, "10.5", state=2),
            Case("dial-invoke", {"steps": "1"}, 1, True, state=2),
            Case("dial-invoke", {"value": "", "steps": "1"}, 1, True, state=2),
            Case("dial-invoke", {"value": "1"}, 1, True, outcome="fail"),
            # settings that are not an object: the "dial" test fails after the settings went out
            Case("execute-menu", ABSENT, 1, False, outcome="fail-after-settings"),
        ]
        for c in cases:
            with self.subTest(kind=c.kind, settings=c.settings, ticks=c.ticks, pressed=c.pressed):
                ctx = self.appear(c.kind, settings=c.settings, state=0)
                before = None if c.settings is ABSENT else c.settings
                after = dict(before) if isinstance(before, dict) else before
                if c.value is not UNCHANGED:
                    after["value"] = c.value
                if c.state is not None:
                    state = c.state
                elif c.kind in ("invoke-method", "set-field-property"):
                    state = 0
                else:
                    state = c.ticks
                mark = self.editor_mark()
                got = self.send_events(action_event("dialRotate", ctx, c.kind, settings={"x": 1},
                                                    ticks=c.ticks, pressed=c.pressed,
                                                    controller="Encoder"))
                if c.outcome in ("ok", "warn"):
                    expected = [command("setSettings", ctx, after)]
                    if "value" in after:
                        expected.append(command("setFeedback", ctx, {"value": after["value"]}))
                    to_editor = truthy(c.pressed) or truthy(after.get("dial"))
                    editor = [editor_message(c.kind, ctx, after, state)] if to_editor else []
                elif c.outcome == "fail":
                    expected, editor = [], []
                else:
                    expected, editor = [command("setSettings", ctx, before)], []
                self.assertEqual(got, expected)
                self.assertEqual(self.editor_got(mark), editor)
                if c.outcome == "warn":
                    self.expect_dial_warning()
                elif c.outcome.startswith("fail"):
                    self.expect_callback_error()

    def test_dial_invoke_cycle(self):
        settings = {"value": "1", "steps": "0.5"}
        ctx = self.appear("dial-invoke", settings=settings)
        steps = [
            # event, ticks, expected state, value after
            ("dialRotate", 1, 2, "1.5"),
            ("dialRotate", 1, 2, "2.0"),
            ("dialDown", None, 1, "2.0"),
            ("dialRotate", -2, 3, "1.0"),
            ("touchTap", None, 0, "1.0"),
            ("keyDown", None, 1, "1.0"),
        ]
        for event, ticks, state, value in steps:
            with self.subTest(event=event, ticks=ticks):
                mark = self.editor_mark()
                if ticks is None:
                    got = self.send_events(action_event(event, ctx, "dial-invoke", settings={}, state=7))
                    self.assertEqual(got, [])
                else:
                    got = self.send_events(action_event(event, ctx, "dial-invoke", settings={},
                                                        ticks=ticks, pressed=True))
                    settings = dict(settings, value=value)
                    self.assertEqual(got, [command("setSettings", ctx, settings),
                                           command("setFeedback", ctx, {"value": value})])
                self.assertEqual(self.editor_got(mark),
                                 [editor_message("dial-invoke", ctx, settings, state)])
        mark = self.editor_mark()
        self.assertEqual(self.send_events(action_event("dialUp", ctx, "dial-invoke", state=0)), [],
                         "a release changes nothing")
        self.assertEqual(self.editor_got(mark), [])

    def test_devices_are_stored_once_and_listed_to_every_editor(self):
        e = self.s.editor
        mark = len(e.received)
        e.send(editor_event("getDevices"))
        e.received.wait_text(editor_message("connected-devices", None, {}, 0), mark)

        plus = {"name": "Stream Deck +", "size": {"columns": 4, "rows": 2}, "type": 7}
        neo = {"name": "Stream Deck Neo", "size": {"columns": 4, "rows": 2}, "type": 9}
        got = self.send_events(
            {"event": "deviceDidConnect", "device": "DEV-PLUS", "deviceInfo": plus},
            {"event": "deviceDidConnect", "device": "DEV-PLUS", "deviceInfo": neo},
            {"event": "deviceDidConnect", "device": "DEV-BARE"},
            {"event": "deviceDidConnect", "device": "DEV-NEO", "deviceInfo": neo},
        )
        self.assertEqual(got, [])
        second = self.s.connect_editor("second editor")
        self.addCleanup(second.close)
        expected = editor_message("connected-devices", None,
                                  {"DEV-PLUS": plus, "DEV-BARE": None, "DEV-NEO": neo}, 0)
        marks = [len(e.received), len(second.received)]
        e.send(editor_event("getDevices"))
        e.received.wait_text(expected, marks[0])
        second.received.wait_text(expected, marks[1])

    def test_disappear_and_appear_again(self):
        ctx = self.appear("execute-menu", settings={"value": "first"}, cleanup=False)
        self.assertEqual(self.send_events(action_event("willDisappear", ctx, "execute-menu",
                                                       settings={"value": "first"})), [])
        mark = self.editor_mark()
        self.assertEqual(self.send_events(action_event("keyDown", ctx, "execute-menu", state=1)), [],
                         "a removed key is ignored: no alert")
        self.assertEqual(self.editor_got(mark), [])
        self.assertEqual(self.send_events(action_event("willDisappear", ctx, "execute-menu")), [],
                         "removing it twice does nothing")
        got = self.send_events(appear_event(ctx, "execute-menu", {"value": "second"}))
        self.addCleanup(self.disappear, ctx)
        self.assertEqual(got, [command("setFeedback", ctx, {"value": "second"})])
        mark = self.editor_mark()
        self.send_events(action_event("keyDown", ctx, "execute-menu", state=1))
        self.assertEqual(self.editor_got(mark),
                         [editor_message("execute-menu", ctx, {"value": "second"}, 1)])

    def test_second_appearance_changes_nothing(self):
        ctx = self.appear("invoke-method", settings={"value": "first"}, state=1)
        self.assertEqual(self.send_events(appear_event(ctx, "scripted", {"value": "second"}, 0)), [],
                         "no feedback for a context already registered")
        mark = self.editor_mark()
        self.send_events(action_event("dialDown", ctx, "scripted", state=ABSENT))
        self.assertEqual(self.editor_got(mark),
                         [editor_message("invoke-method", ctx, {"value": "first"}, 0)])

    def test_received_settings_replace_the_old(self):
        ctx = self.appear("invoke-method", settings={"type": "int", "value": "1", "old": True})
        new = {"type": "int", "value": "10", "extra": [1, 2]}
        self.assertEqual(self.send_events(action_event("didReceiveSettings", ctx, "invoke-method",
                                                       settings=new)), [])
        got = self.send_events(action_event("dialRotate", ctx, "invoke-method", ticks=1, pressed=False))
        after = dict(new, value="11")
        self.assertEqual(got, [command("setSettings", ctx, after),
                               command("setFeedback", ctx, {"value": "11"})])

    def test_a_key_without_a_title_of_the_users_shows_its_target(self):
        key = self.name("invoke-method")

        def title_reported(title):
            """The application's report after any change of the key's title, ours included."""
            return action_event("titleParametersDidChange", key, "invoke-method",
                                payload={"coordinates": {"column": 0, "row": 0}, "settings": {}, "state": 0,
                                         "title": title, "titleParameters": {"fontSize": 9, "showTitle": True}})

        def settings(method):
            return action_event("didReceiveSettings", key, "invoke-method", settings={"method": method})

        def titled(ctx, title):
            return [command("setTitle", ctx, {"title": title})]
        got = self.send_events(appear_event(key, "invoke-method", {"method": "Spin", "target": "Rig/Arm"}))
        self.addCleanup(self.disappear, key)
        self.assertEqual(got, titled(key, "Spin"))
        self.assertEqual(self.send_events(title_reported("Spin")), [], "our own title reported back")
        self.assertEqual(self.send_events(settings("Stop"), title_reported("Stop")), titled(key, "Stop"))
        self.assertEqual(self.send_events(title_reported("Mine"), settings("Nudge")), [],
                         "the user's title is never overwritten")
        self.assertEqual(self.send_events(title_reported("")), titled(key, "Nudge"),
                         "the default is back once the user clears theirs")
        # A dial shows its title on the strip; the feedback stays the value alone.
        dial = self.name("set-field-property")
        got = self.send_events(action_event("willAppear", dial, "set-field-property", controller="Encoder",
                                            settings={"member": "intensity", "value": "1.5"}))
        self.addCleanup(self.disappear, dial)
        self.assertEqual(got, [command("setFeedback", dial, {"value": "1.5"})] + titled(dial, "intensity"))

    def test_ignored_events(self):
        ctx = self.appear("execute-menu", settings={"value": "v"})
        unknown = "never-appeared"
        cases = [
            '{"event": 5, "context": "%s"}' % ctx,
            '{"event": null, "context": "%s"}' % ctx,
            '{"context": "%s", "payload": {"state": 1}}' % ctx,
            '{}',
            '{"event": "keydown", "context": "%s", "payload": {"state": 1}}' % ctx,
            '{"event": "KeyDown", "context": "%s", "payload": {"state": 1}}' % ctx,
            '{"event": "titleParametersDidChange", "context": "%s", "payload": {"title": "x"}}' % ctx,
            '{"event": "systemDidWakeUp"}',
            '{"event": "applicationDidLaunch", "payload": {"application": "Unity"}}',
            '{"event": "deviceDidDisconnect", "device": "DEV-PLUS"}',
            sim.dumps(action_event("keyDown", unknown, "execute-menu", state=1)),
            sim.dumps(action_event("keyUp", unknown, "play-mode", state=1)),
            sim.dumps(action_event("dialRotate", unknown, "dial-invoke", ticks=1, pressed=True)),
            sim.dumps(action_event("didReceiveSettings", unknown, "scripted", settings={})),
            sim.dumps(action_event("willDisappear", unknown, "scripted", settings={})),
            '{"event": "keyDown", "context": "%s"}' % unknown,
        ]
        for raw in cases:
            with self.subTest(raw):
                mark = self.editor_mark()
                self.assertEqual(self.send_events(raw), [])
                self.assertEqual(self.editor_got(mark), [])

    def test_failing_events_are_dropped_and_the_link_stays_up(self):
        ctx = self.appear("invoke-method", settings={"type": "int", "value": "1"})
        cases = [
            "not json {",
            "",
            "[1, 2]",
            '"keyDown"',
            "null",
            '{"event": "keyDown", "context": "%s", "payload": 5}' % ctx,
            '{"event": "keyDown", "context": "%s", "payload": [1]}' % ctx,
            '{"event": ["keyDown"], "context": "%s"}' % ctx,
            '{"event": {"name": "keyDown"}, "context": "%s"}' % ctx,
            sim.dumps(action_event("willAppear", "other-plugin-key", action="com.other.plugin.key",
                                   settings={"value": "1"})),
            '{"event": "willAppear", "action": "com.velmora.tessaline.scripted", "context": "no-payload"}',
            '{"event": "keyDown", "context": "%s"}' % ctx,
            '{"event": "keyUp", "context": "%s", "payload": null}' % ctx,
            '{"event": "dialRotate", "context": "%s"}' % ctx,
            '{"event": "didReceiveSettings", "context": "%s"}' % ctx,
        ]
        for raw in cases:
            with self.subTest(raw):
                mark = self.editor_mark()
                self.assertEqual(self.send_events(raw), [])
                self.assertEqual(self.editor_got(mark), [])
                self.expect_callback_error()
        # Keys that failed to appear were not registered; the link still works.
        mark = self.editor_mark()
        got = self.send_events(action_event("keyDown", "other-plugin-key", "scripted", state=1),
                               action_event("keyDown", "no-payload", "scripted", state=1),
                               action_event("keyDown", ctx, "invoke-method", state=1))
        self.assertEqual(got, [])
        self.assertEqual(self.editor_got(mark),
                         [editor_message("invoke-method", ctx, {"type": "int", "value": "1"}, 1)])


class WithoutEditorTest(SessionCase):
    """No editor ever connects: key events show the alert."""

    editor = False

    def test_a_press_shows_exactly_one_alert(self):
        events = ("keyDown", "dialDown", "touchTap")
        for i, kind in enumerate(sim.KINDS):
            event = events[i % 3]
            with self.subTest(kind=kind, event=event):
                ctx = self.appear(kind, settings={"id": "x"})
                got = self.send_events(action_event(event, ctx, kind, state=1))
                self.assertEqual(got, [command("showAlert", ctx)])
                self.assertEqual(got[0], '{"event": "showAlert", "context": "%s"}' % ctx)

    def test_a_dial_turn_alerts_only_when_the_editor_is_due(self):
        for pressed in (True, False):
            with self.subTest(pressed=pressed):
                settings = {"type": "int", "value": "5"}
                ctx = self.appear("invoke-method", settings=settings)
                got = self.send_events(action_event("dialRotate", ctx, "invoke-method",
                                                    ticks=1, pressed=pressed))
                expected = [command("setSettings", ctx, {"type": "int", "value": "6"}),
                            command("setFeedback", ctx, {"value": "6"})]
                if pressed:
                    expected.append(command("showAlert", ctx))
                self.assertEqual(got, expected)

    def test_no_alert_for_unknown_keys(self):
        self.assertEqual(self.send_events(action_event("keyDown", "unknown-key", "scripted", state=0)), [])


class DebugLogTest(unittest.TestCase):
    """With debug logging on, the log holds every raw message, also those that fail."""

    def test_every_received_text_is_logged(self):
        s = sim.Session(debug="1")
        try:
            ctx = "logged-key"
            failing = ["not json {", '{"event": ["keyDown"]}', '{"event": {"a": 1}}',
                       '{"event": "keyDown", "context": "%s"}' % ctx, "[]"]
            ignored = ['{"event": 5}', '{"event": null}', '{"event": "unknownEvent"}', "{}"]
            normal = [sim.dumps(appear_event(ctx, "scripted", {"value": 1})),
                      sim.dumps(action_event("keyDown", ctx, "scripted", state=1))]
            sent = normal[:1] + failing + ignored + normal[1:]
            s.app.send_many(sent)
            s.sd_sync()
            status = s.finish()
        finally:
            s.kill()
        self.assertEqual(status, 0, s.plugin.report())
        log = s.log_lines()
        positions = []
        for raw in sent:
            line = "DEBUG:root:" + raw
            self.assertIn(line, log)
            positions.append(log.index(line, positions[-1] + 1 if positions else 0))
        self.assertEqual(positions, sorted(positions), "logged in arrival order")
        errors = [l for l in log if l.startswith("ERROR:")]
        self.assertEqual(len(errors), len(failing), "\n".join(errors))
        for e in errors:
            self.assertTrue(e.startswith("ERROR:websocket:error from callback"), e)
        self.assertEqual(s.plugin.stderr_lines(), [])


if __name__ == "__main__":
    unittest.main()
