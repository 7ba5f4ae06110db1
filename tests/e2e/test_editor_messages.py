"""Editor messages through the real executable: addressing keys by their
settings, the commands each message sends to the Stream Deck application,
the device list, greetings, and the messages that end an editor's connection."""

import unittest

import sim
from base import SessionCase
from sim import action_event, command, editor_event, editor_message

ABSENT = sim._ABSENT


def title(group, member, value):
    return editor_event("setTitle", {"group-id": group, "id": member, "title": value})


def image(group, member, value):
    return editor_event("setImage", {"group-id": group, "id": member, "image": value})


def set_value(group, member, value):
    return editor_event("setValue", {"group-id": group, "id": member, "value": value})


class EditorMessagesTest(SessionCase):

    def test_keys_are_addressed_by_their_settings(self):
        cases = [
            # name, settings of the keys in registry order, group, id, index of the key addressed
            ("equal texts", [{"group-id": "g1", "id": "k1"}], "g1", "k1", 0),
            ("other group", [{"group-id": "g1", "id": "k1"}], "g2", "k1", None),
            ("other id", [{"group-id": "g1", "id": "k1"}], "g1", "k2", None),
            ("letter case matters", [{"group-id": "G", "id": "K"}], "g", "k", None),
            ("first registered wins", [{"group-id": "g", "id": "k", "n": 1},
                                       {"group-id": "g", "id": "k", "n": 2}], "g", "k", 0),
            ("a later key when the first differs", [{"group-id": "g", "id": "x"},
                                                    {"group-id": "g", "id": "k"}], "g", "k", 1),
            ("1 equals 1.0", [{"group-id": 1, "id": 2.0}], 1.0, 2, 0),
            ("true equals 1, false equals 0", [{"group-id": True, "id": 0}], 1, False, 0),
            ("a text never equals a number", [{"group-id": "1", "id": "2"}], 1, 2, None),
            ("a number never equals a text", [{"group-id": 1, "id": 2}], "1", "2", None),
            ("objects whatever their member order",
             [{"group-id": {"a": 1, "b": [1, 2]}, "id": [1, "x"]}], {"b": [1.0, 2], "a": 1}, [1, "x"], 0),
            ("no settings and empty texts", [{"other": 1}], "", "", 0),
            ("no settings and nulls", [{}], None, None, 0),
            ("no settings and zeros", [{}], 0, 0, 0),
            ("no settings and other empty values", [{}], False, [], 0),
            ("null members count as absent", [{"group-id": None, "id": None}], "", {}, 0),
            ("no settings and a named id", [{}], "", "k", None),
            ("no settings and a named group", [{}], "g", "", None),
            ("an id without a group", [{"id": "k"}], "", "k", 0),
            ("a group set and an empty request group", [{"group-id": "g", "id": "k"}], "", "k", None),
            ("an empty text setting is a value", [{"group-id": "g", "id": ""}], "g", None, None),
            ("an empty text setting equals an empty text", [{"group-id": "g", "id": ""}], "g", "", 0),
        ]
        kinds = sim.KINDS
        for name, keys, group, member, index in cases:
            for message in ("setTitle", "setImage", "setValue"):
                with self.subTest(name, message=message):
                    contexts = [self.appear(kinds[i % len(kinds)], settings=k, cleanup=False)
                                for i, k in enumerate(keys)]
                    try:
                        got = self.send_editor(
                            {"setTitle": title, "setImage": image, "setValue": set_value}[message](
                                group, member, "v-" + name))
                        if index is None:
                            self.assertEqual(got, [])
                            continue
                        ctx = contexts[index]
                        if message == "setTitle":
                            expected = [command("setTitle", ctx, {"title": "v-" + name})]
                        elif message == "setImage":
                            expected = [command("setImage", ctx, {"image": "v-" + name})]
                        else:
                            expected = [command("setSettings", ctx, dict(keys[index], value="v-" + name)),
                                        command("setFeedback", ctx, {"value": "v-" + name})]
                        self.assertEqual(got, expected)
                    finally:
                        for ctx in contexts:
                            self.disappear(ctx)

    def test_values_pass_through_unchanged(self):
        ctx = self.appear("set-field-property", settings={"group-id": "g", "id": "k"})
        values = ["Play \u25b6", "h\u00e9 \U0001d11e", "", 42, 1.5, 1e16, None, True,
                  {"b": [1, None], "a": "x"}, [1, "x"]]
        for v in values:
            with self.subTest(value=v):
                self.assertEqual(self.send_editor(title("g", "k", v)),
                                 [command("setTitle", ctx, {"title": v})])
                self.assertEqual(self.send_editor(image("g", "k", v)),
                                 [command("setImage", ctx, {"image": v})])

    def test_set_value_changes_the_settings(self):
        cases = [
            ("replaces the value in place", {"group-id": "g", "id": "k", "value": "1", "z": 0}, "2"),
            ("adds a value at the end", {"id": "k", "group-id": "g", "type": "float"}, 3.5),
            ("null", {"group-id": "g", "id": "k", "value": 1}, None),
            ("object", {"group-id": "g", "id": "k"}, {"x": [1, 2]}),
        ]
        for name, settings, value in cases:
            with self.subTest(name):
                ctx = self.appear("invoke-method", settings=settings, cleanup=False)
                try:
                    after = dict(settings, value=value)
                    self.assertEqual(self.send_editor(set_value("g", "k", value)),
                                     [command("setSettings", ctx, after),
                                      command("setFeedback", ctx, {"value": value})])
                    mark = self.editor_mark()
                    self.send_events(action_event("keyDown", ctx, "invoke-method", state=1))
                    self.assertEqual(self.editor_got(mark),
                                     [editor_message("invoke-method", ctx, after, 1)],
                                     "the action keeps the new value")
                finally:
                    self.disappear(ctx)

    def test_set_state(self):
        ctx = self.appear("scripted", settings={})
        for state in (1, 0, True, "x", [1], None):
            with self.subTest(state=state):
                self.assertEqual(self.send_editor(editor_event("setState", {"state": state}, context=ctx)),
                                 [command("setState", ctx, {"state": state})])
        mark = self.editor_mark()
        self.send_events(action_event("keyUp", ctx, "scripted", state=1))
        self.assertEqual(self.editor_got(mark), [])
        for name, message in [
                ("not registered", editor_event("setState", {"state": 1}, context="never-appeared")),
                ("no context", editor_event("setState", {"state": 1})),
                ("null context", editor_event("setState", {"state": 1}, context=None))]:
            with self.subTest(name):
                self.assertEqual(self.send_editor(message), [])

    def test_play_and_pause_mode_reach_every_key_of_their_kind(self):
        p1 = self.appear("play-mode", settings={"n": 1}, cleanup=False)
        z = self.appear("pause-mode", settings={})
        self.appear("execute-menu", settings={})
        p2 = self.appear("play-mode", settings={"n": 2})
        try:
            self.assertEqual(self.send_editor(editor_event("playModeStateChanged", {"state": 1})),
                             [command("setState", p1, {"state": 1}), command("setState", p2, {"state": 1})])
            self.assertEqual(self.send_editor(editor_event("pauseModeStateChanged", {"state": True})),
                             [command("setState", z, {"state": True})])
            self.disappear(p1)
            self.assertEqual(self.send_editor(editor_event("playModeStateChanged", {"state": 0})),
                             [command("setState", p2, {"state": 0})])
        finally:
            self.disappear(p1)
        self.disappear(p2)
        self.disappear(z)
        self.assertEqual(self.send_editor(editor_event("playModeStateChanged", {"state": 1}),
                                          editor_event("pauseModeStateChanged", {"state": 1})), [],
                         "no key of either kind")

    def test_ignored_messages(self):
        ctx = self.appear("scripted", settings={"group-id": "g", "id": "k"})
        cases = [
            {"event": "settitle", "payload": {"group-id": "g", "id": "k", "title": "t"}},
            {"event": "SetTitle", "payload": {"group-id": "g", "id": "k", "title": "t"}},
            {"event": "setState ", "context": ctx, "payload": {"state": 1}},
            {"event": 5, "payload": {"group-id": "g", "id": "k", "title": "t"}},
            {"event": None, "context": ctx, "payload": {"state": 1}},
            {"payload": {"group-id": "g", "id": "k", "title": "t"}},
            {},
            {"event": "getdevices"},
            {"event": "unknownMessage", "context": ctx, "payload": {"state": 1}},
        ]
        for message in cases:
            with self.subTest(message=message):
                self.assertEqual(self.send_editor(message), [])
        self.assertFalse(self.s.editor.closed.is_set())

    def test_a_bad_message_ends_only_that_connection(self):
        ctx = self.appear("play-mode", settings={"group-id": "g", "id": "k"})
        payload = {"group-id": "g", "id": "k"}
        cases = [
            ("malformed JSON", "{"),
            ("not JSON at all", "hello"),
            ("top-level array", '[{"event": "getDevices"}]'),
            ("top-level text", '"getDevices"'),
            ("event an array", '{"event": ["setTitle"], "payload": {"group-id": "g", "id": "k", "title": "t"}}'),
            ("event an object", '{"event": {"name": "getDevices"}}'),
            ("setTitle without title", editor_event("setTitle", payload)),
            ("setTitle without id", editor_event("setTitle", {"group-id": "g", "title": "t"})),
            ("setTitle without group", editor_event("setTitle", {"id": "k", "title": "t"})),
            ("setTitle without payload", editor_event("setTitle")),
            ("setTitle with null payload", editor_event("setTitle", None)),
            ("setImage with a list payload", editor_event("setImage", ["g", "k", "img"])),
            ("setImage without image", editor_event("setImage", payload)),
            ("setValue without value", editor_event("setValue", payload)),
            ("setState without state", editor_event("setState", {}, context=ctx)),
            ("setState without payload", editor_event("setState", context=ctx)),
            ("playModeStateChanged without state", editor_event("playModeStateChanged", {"mode": 1})),
            ("pauseModeStateChanged with a text payload", editor_event("pauseModeStateChanged", "1")),
        ]
        main = self.s.editor
        for name, message in cases:
            with self.subTest(name):
                bad = self.s.connect_editor("bad editor")
                mark = self.s.mark()
                bad.send(message)
                self.assertEqual(bad.wait_closed(), 1006, "closed without a close frame")
                port = str(bad.local_port)
                self.s.plugin.stderr.wait_for(
                    lambda lines: any(port in l and "127.0.0.1" in l for l in lines),
                    f"report naming the peer 127.0.0.1:{port}")
                self.assertEqual(self.s.commands(mark, sync="editor", editor=main), [],
                                 "nothing was sent for the bad message")
                self.assertFalse(main.closed.is_set(), "the other editor stays connected")
        self.assertEqual(self.send_editor(title("g", "k", "still served")),
                         [command("setTitle", ctx, {"title": "still served"})])

    def test_every_editor_is_greeted_when_one_connects(self):
        self.assertEqual(sim.OPEN_SOCKET,
                         '{"action": "open-socket", "context": null, "settings": null, "state": 0}')
        main = self.s.editor
        mark = len(main.received)
        second = self.s.connect_editor("second editor")
        self.addCleanup(second.close)
        main.received.wait_text(sim.OPEN_SOCKET, mark)
        marks = [len(main.received), len(second.received)]
        third = self.s.connect_editor("third editor")
        self.addCleanup(third.close)
        main.received.wait_text(sim.OPEN_SOCKET, marks[0])
        second.received.wait_text(sim.OPEN_SOCKET, marks[1])
        # A key press goes to all three.
        ctx = self.appear("scripted", settings={})
        marks = [len(e.received) for e in (main, second, third)]
        self.send_events(action_event("keyDown", ctx, "scripted", state=1))
        expected = editor_message("scripted", ctx, {}, 1)
        for e, m in zip((main, second, third), marks):
            e.received.wait_text(expected, m)

    def test_keys_whose_settings_are_not_an_object(self):
        # Such a key counts as having neither "id" nor "group-id": it does not
        # break the lookup for the others.
        x = self.appear("scripted")
        keyed = self.appear("scripted", settings={"group-id": "g", "id": "k"})
        listed = self.appear("execute-menu", settings=[1, 2])
        self.assertEqual(self.send_editor(title("g", "k", "t")), [command("setTitle", keyed, {"title": "t"})])
        self.assertEqual(self.send_editor(image("g", "k", "i")), [command("setImage", keyed, {"image": "i"})])
        self.assertEqual(self.send_editor(title("", "", "t")), [command("setTitle", x, {"title": "t"})])
        self.assertEqual(self.send_editor(set_value("", "", "v")), [command("setSettings", x, None)],
                         "the store fails, the settings go out as they are, no feedback follows")
        self.disappear(x)
        self.assertEqual(self.send_editor(set_value(None, None, "v")), [command("setSettings", listed, [1, 2])])
        self.assertFalse(self.s.editor.closed.is_set())


class EditorLogTest(unittest.TestCase):
    """With debug logging on, the changes and every raw editor text are logged."""

    def test_changes_are_logged(self):
        s = sim.Session(debug="1")
        try:
            ctx = "logged-key"
            s.app.send(action_event("willAppear", ctx, "scripted", settings={"group-id": "g", "id": "k"}))
            s.sd_sync()
            messages = [sim.dumps(m) for m in (
                title("g", "k", "Hello"), title("g", "k", 42), image("g", "k", "data:image/png;base64,AAAA"),
                set_value("g", "k", [1, "a"]), set_value("g", "k", "7"), title("g", "nomatch", "x"),
                editor_event("getDevices"))]
            s.editor.send_many(messages)
            s.editor_sync()
            bad = s.connect_editor("bad editor")
            bad.send("{not json")
            bad.wait_closed()
            status = s.finish()
        finally:
            s.kill()
        self.assertEqual(status, 0, s.plugin.report())
        log = s.log_lines()
        expected = [
            f"INFO:root:Changing title from context {ctx} to Hello",
            f"INFO:root:Changing title from context {ctx} to 42",
            f"INFO:root:Changing image from context {ctx} to data:image/png;base64,AAAA",
            f'INFO:root:Changing value from context {ctx} to [1, "a"]',
            f"INFO:root:Changing value from context {ctx} to 7",
        ]
        changes = [l for l in log if l.startswith("INFO:root:Changing ")]
        self.assertEqual(changes, expected, "no record for a key that matched nothing")
        for raw in messages + ["{not json"]:
            self.assertIn("DEBUG:root:" + raw, log)
        self.assertIn("INFO:root:Creating Unity socket", log)


if __name__ == "__main__":
    unittest.main()
