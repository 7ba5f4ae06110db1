"""The property inspectors' traffic through the real plugin: name requests to
every editor, each editor's answer back to the asking inspector alone, and the
editor count for every open inspector."""

import base
import sim

KIND = "set-field-property"
REQUEST = {"request": "names", "list": "members", "serial": 7, "target": "Main Camera",
           "component": "Camera", "kind": KIND}


def status(context, editors, kind=KIND):
    return sim.to_inspector(context, {"editors": editors}, kind)


def is_inspector_command(text):
    return '"sendToPropertyInspector"' in text


class InspectorRelay(base.SessionCase):

    def open_inspector(self, kind=KIND):
        """Registers an action, opens its inspector and returns the context
        once the inspector has heard the editor count."""
        context = self.appear(kind, settings={})
        mark = self.s.mark()
        self.s.app.send(sim.inspector_event("propertyInspectorDidAppear", context, kind))
        self.s.app.received.wait_text(status(context, len(self.connected()), kind), mark,
                                      extra=self.s.plugin.report)
        self.addCleanup(self.close_inspector, context, kind)
        return context

    def close_inspector(self, context, kind=KIND):
        self.s.app.send(sim.inspector_event("propertyInspectorDidDisappear", context, kind))
        self.s.sd_sync()

    def connected(self):
        return [e for e in self.s.editors if not e.closed.is_set()]

    def connect(self, expect_status_for=()):
        """Connects one more editor; waits for the count it brings to each open inspector."""
        mark = self.s.mark()
        editor = self.s.connect_editor()
        self.addCleanup(lambda: editor.closed.is_set() or self.leave(editor, ()))
        for context in expect_status_for:
            self.s.app.received.wait_text(status(context, len(self.connected())), mark,
                                          extra=self.s.plugin.report)
        return editor

    def leave(self, editor, expect_status_for):
        mark = self.s.mark()
        editor.close()
        for context in expect_status_for:
            self.s.app.received.wait_text(status(context, len(self.connected())), mark,
                                          extra=self.s.plugin.report)

    def test_a_request_reaches_every_editor_and_an_answer_only_its_inspector(self):
        asking = self.open_inspector()
        other = self.open_inspector()
        second = self.connect(expect_status_for=(asking, other))
        marks = [self.editor_mark(e) for e in (self.s.editor, second)]
        self.s.app.send(sim.send_to_plugin(asking, REQUEST, KIND))
        request = sim.editor_message("list-names", asking, REQUEST)
        for editor, mark in zip((self.s.editor, second), marks):
            editor.received.wait_text(request, mark, extra=self.s.plugin.report)
            self.assertEqual(self.editor_got(mark, editor), [request])

        answer = {"list": "members", "serial": 7, "names": ["fieldOfView", "depth", "näme"]}
        got = self.send_editor(sim.editor_event("namesListed", answer, context=asking), editor=second)
        self.assertEqual(got, [sim.to_inspector(asking, answer, KIND)])
        # An answer for a context that is not registered goes nowhere.
        got = self.send_editor(sim.editor_event("namesListed", answer, context="no-such-key"))
        self.assertEqual(got, [])

    def test_an_answer_nobody_asked_for_reaches_no_inspector(self):
        """Any local process may connect as an editor: its answers must not reach a key
        whose inspector is closed, nor an open one that never asked for that serial."""
        closed = self.appear(KIND, settings={})
        answer = {"list": "members", "serial": 7, "names": ["forged"]}
        got = self.send_editor(sim.editor_event("namesListed", answer, context=closed))
        self.assertEqual(got, [], "no inspector is open")

        asking = self.open_inspector()
        got = self.send_editor(sim.editor_event("namesListed", answer, context=asking))
        self.assertEqual(got, [], "the inspector asked for nothing yet")
        self.s.app.send(sim.send_to_plugin(asking, REQUEST, KIND))
        self.s.editor.received.wait_text(sim.editor_message("list-names", asking, REQUEST),
                                         extra=self.s.plugin.report)
        got = self.send_editor(sim.editor_event("namesListed", dict(answer, serial=8), context=asking),
                               sim.editor_event("namesListed", answer, context=asking))
        self.assertEqual(got, [sim.to_inspector(asking, answer, KIND)], "only serial 7 was asked for")
        self.close_inspector(asking)
        got = self.send_editor(sim.editor_event("namesListed", answer, context=asking))
        self.assertEqual(got, [], "the inspector has closed")

    def test_the_count_follows_editors_connecting_and_leaving(self):
        context = self.open_inspector()
        second = self.connect(expect_status_for=(context,))
        third = self.connect(expect_status_for=(context,))
        self.leave(second, expect_status_for=(context,))
        self.leave(third, expect_status_for=(context,))
        self.assertEqual(len(self.connected()), 1)

    def test_nothing_new_on_either_link_without_an_open_inspector(self):
        closed = self.open_inspector()
        self.close_inspector(closed)
        mark = self.s.mark()
        editor_mark = self.editor_mark()
        self.leave(self.connect(), ())
        probes = self.wait_for_editor_count(1)
        sent = [c for c in self.s.commands(mark)
                if is_inspector_command(c) and not any(p in c for p in probes)]
        self.assertEqual(sent, [])
        self.assertEqual(self.editor_got(editor_mark), [])

    def wait_for_editor_count(self, count):
        """Opens and closes inspectors until one hears `count` editors: the
        plugin has then seen every connection end that came before. Returns
        the contexts it used."""
        probes = []

        def heard():
            mark = self.s.mark()
            context = self.appear("scripted", settings={})
            probes.append(context)
            self.s.app.send(sim.inspector_event("propertyInspectorDidAppear", context, "scripted"))
            self.s.sd_sync()
            self.close_inspector(context, "scripted")
            return status(context, count, "scripted") in self.s.app.received.since(mark)
        sim.wait_until(heard, f"an inspector hearing {count} editors")
        return probes

    def test_malformed_requests_and_answers_are_dropped_and_both_links_go_on(self):
        context = self.open_inspector()
        editor_mark = self.editor_mark()
        got = self.send_events(
            sim.send_to_plugin(context, ["names"], KIND),
            sim.send_to_plugin(context, None, KIND),
            sim.send_to_plugin(context, {"list": "objects", "serial": 1}, KIND),
            sim.send_to_plugin(context, {"request": "values", "list": "objects"}, KIND))
        self.assertEqual(got, [])
        self.assertEqual(self.editor_got(editor_mark), [])

        before = self.warnings()
        got = self.send_editor(
            sim.editor_event("namesListed", {"list": "objects", "names": []}, context=5),
            sim.editor_event("namesListed", {"list": "objects", "names": []}),
            sim.editor_event("namesListed", ["objects"], context=context),
            sim.editor_event("namesListed", context=context))
        self.assertEqual(got, [])
        sim.wait_until(lambda: len(self.warnings()) >= len(before) + 4, "four warnings")
        self.assertEqual(self.warnings()[len(before):],
                         ["WARNING:root:namesListed dropped: its context is not text"] * 2
                         + ["WARNING:root:namesListed dropped: its payload is not an object"] * 2)
        self.assertFalse(self.s.editor.closed.is_set())
        # Both links still carry the traffic of this feature.
        self.s.app.send(sim.send_to_plugin(context, REQUEST, KIND))
        self.s.editor.received.wait_text(sim.editor_message("list-names", context, REQUEST),
                                         editor_mark, extra=self.s.plugin.report)

    def warnings(self):
        return [l for l in self.s.plugin.stderr.snapshot() if l.startswith("WARNING:root:namesListed")]


if __name__ == "__main__":
    import unittest
    unittest.main()
