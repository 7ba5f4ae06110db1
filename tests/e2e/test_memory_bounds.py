"""Memory the plugin holds under load: a Stream Deck application that stops
reading holds back the editors that feed it instead of growing a queue without
end, and large messages on either link give their memory back once handled."""

import json
import unittest

import sim
from sim import action_event, command, editor_event

MIB = 1024 * 1024


class StalledApplicationTest(unittest.TestCase):

    def setUp(self):
        self.s = sim.Session()
        self.addCleanup(self.s.kill)

    def test_editors_feeding_a_stalled_application_are_held_back_and_nothing_is_lost(self):
        s = self.s
        s.app.send(action_event("willAppear", "img-key", "scripted", settings={"group-id": "g", "id": "img"}))
        s.app.send(action_event("willAppear", "press-key", "scripted", settings={}))
        s.sd_sync()
        other = s.connect_editor("reading editor")
        baseline = s.plugin.rss_kib()

        s.app.stall()
        count = 1000  # 100 MB, three times the bound
        image = lambda i: f"{i:06d}" + "x" * (100 * 1000)
        sending = s.editor.send_in_background(
            [editor_event("setImage", {"group-id": "g", "id": "img", "image": image(i)}) for i in range(count)])
        sim.wait_until(lambda: sending.stalled_for(1.0) or sending.done(), "the feeding editor held back")
        self.assertFalse(sending.done(), "the plugin read every image while the application read nothing")
        if not s.plugin.sanitized():
            self.assertLess(s.plugin.rss_kib() - baseline, 80 * 1024, "resident memory bounded while held back")

        # The application is read as usual, and its key presses reach the other editor.
        # The bound holds over all editors: the other editor's next message waits
        # until the queue has room (nothing is lost).
        mark = len(other.received)
        other.send(editor_event("getDevices"))
        s.app.send(action_event("keyDown", "press-key", "scripted", state=1))
        other.received.wait_text(sim.editor_message("scripted", "press-key", {}, 1), mark)
        self.assertFalse(any('"connected-devices"' in m for m in other.received.since(mark)),
                         "a message handled while the queue was past its bound")

        s.app.unstall()
        other.received.wait_for(lambda items: any('"connected-devices"' in m for m in items[mark:]), "device list")
        sim.wait_until(sending.done, "the held editor's last image sent")
        want = [command("setImage", "img-key", {"image": image(i)}) for i in range(count)]

        def images(items):
            return [m for m in items if m.startswith('{"event": "setImage"')]
        s.app.received.wait_for(lambda items: len(images(items)) >= count, f"{count} images")
        got = images(s.app.received.snapshot())
        self.assertEqual(len(got), count)
        self.assertTrue(got == want, "every image arrived once, in order")
        self.assertEqual(s.finish(), 0, s.plugin.report())


class LargeMessagesGiveMemoryBackTest(unittest.TestCase):

    def setUp(self):
        self.s = sim.Session()
        self.addCleanup(self.s.kill)

    def test_resident_memory_returns_near_its_baseline(self):
        s = self.s
        if s.plugin.sanitized():
            self.skipTest("a sanitizer's allocator keeps freed memory on purpose")
        editors = [s.connect_editor(f"editor {i}") for i in range(8)]
        baseline = s.plugin.rss_kib()
        # Each editor sends one 15 MiB message that its handler reads and drops.
        big = json.dumps(editor_event("setTitle", {"group-id": "none", "id": "none", "title": "t" * (15 * MIB)}))
        for e in editors:
            e.send(big)
        for e in editors:
            s.editor_sync(e)
        # Given back once the link has been quiet for a moment.
        near = lambda: s.plugin.rss_kib() - baseline < 24 * 1024
        sim.wait_until(near, "resident memory back near its baseline after 8 x 15 MiB from editors")
        # One 64 MiB message from the application.
        s.app.send({"event": "nothingToDo", "payload": {"blob": "b" * (64 * MIB)}})
        s.sd_sync()
        sim.wait_until(near, "resident memory back near its baseline after 64 MiB from the application")
        self.assertEqual(s.finish(), 0, s.plugin.report())


if __name__ == "__main__":
    unittest.main()
