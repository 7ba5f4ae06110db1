"""The budget for editor requests whose answers go to every editor, through
the real plugin: one connection flooding getDevices can no longer fill the
other editors' queues, so the user's editor keeps every key press."""

import time

import base
import sim

WARNING = "WARNING:root:dropped "
FLOOD = 20000
PRESSES = 100
# The budget: a burst of 200 and 200 a second.
BURST = RATE = 200


class RequestBudget(base.SessionCase):
    def warnings(self):
        return [l for l in self.s.plugin.stderr.snapshot() if l.startswith(WARNING)]

    def test_a_flood_of_getdevices_leaves_the_users_editor_its_presses(self):
        victim = self.s.editor
        flooder = self.s.connect_editor(name="flooder")
        self.addCleanup(flooder.close)
        ctx = self.appear("scripted", settings={"handler": "h"})
        mark = self.editor_mark(victim)
        start = time.monotonic()
        sending = flooder.send_in_background([sim.editor_event("getDevices")] * FLOOD)
        self.s.app.send_many([sim.action_event("keyDown", ctx, "scripted", settings={"handler": "h"},
                                               state=0)] * PRESSES)
        sim.wait_until(sending.done, "the flood sent")
        self.s.editor_sync(flooder)  # the plugin has handled every request of the flood
        elapsed = time.monotonic() - start

        def presses(items):
            return [m for m in items[mark:] if f'"context": "{ctx}"' in m]
        victim.received.wait_for(lambda items: len(presses(items)) >= PRESSES, "every press",
                                 extra=self.s.plugin.report)
        got = victim.received.since(mark)
        self.assertEqual(len(presses(victim.received.snapshot())), PRESSES)
        self.assertFalse(victim.closed.is_set())
        devices = sum('"connected-devices"' in m for m in got)
        self.assertLessEqual(devices, BURST + RATE * elapsed + 1, f"in {elapsed:.2f} s")
        warnings = self.warnings()
        self.assertGreaterEqual(len(warnings), 1)
        self.assertLessEqual(len(warnings), elapsed + 1, warnings)
