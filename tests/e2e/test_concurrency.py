"""Both links busy at once: the application adds, presses, turns and removes
keys while two editors address the same keys, set states and ask for the
devices, with pings on every connection. The plugin must stay up, keep every
message whole and well formed, and (in the sanitizer builds) stay free of
sanitizer reports, which the session's end turns into a failure."""

import asyncio
import json
import os

import sim
from base import SessionCase
from sim import action_event, editor_event

ROUNDS = int(os.environ.get("TESSALINE_E2E_ROUNDS", "300"))

COMMAND_MEMBERS = {
    "setState": ["event", "context", "payload"],
    "setTitle": ["event", "context", "payload"],
    "setImage": ["event", "context", "payload"],
    "setSettings": ["event", "context", "payload"],
    "setFeedback": ["event", "context", "payload"],
    "showAlert": ["event", "context"],
}


class BothLinksAtOnceTest(SessionCase):

    def test_keys_come_and_go_while_editors_address_them(self):
        first = self.s.editor
        second = self.s.connect_editor("second editor")
        app_events, editor_msgs = [], [[], []]
        for i in range(ROUNDS):
            kind = sim.KINDS[i % len(sim.KINDS)]
            ctx = f"churn-{i}"
            settings = {"group-id": "g", "id": "k" if i % 2 else f"k{i}", "type": "int",
                        "value": str(i), "steps": "1", "dial": i % 4 == 0}
            app_events += [
                action_event("willAppear", ctx, kind, settings=settings, state=0),
                {"event": "deviceDidConnect", "device": f"dev-{i % 5}", "deviceInfo": {"n": i}},
                action_event("keyDown", ctx, kind, state=1),
                action_event("dialRotate", ctx, kind, ticks=1 - 2 * (i % 2), pressed=i % 3 == 0),
                action_event("keyUp", ctx, kind, state=0),
                action_event("didReceiveSettings", ctx, kind, settings=dict(settings, value=str(-i))),
            ]
            if i >= 3:
                app_events.append(action_event("willDisappear", f"churn-{i - 3}", kind, settings={}))
            for n, msgs in enumerate(editor_msgs):
                j = max(0, i - n)
                msgs += [
                    editor_event("setTitle", {"group-id": "g", "id": "k", "title": f"t{i}"}),
                    editor_event("setValue", {"group-id": "g", "id": f"k{j}", "value": str(i)}),
                    editor_event("setImage", {"group-id": "g", "id": "k", "image": "data:,x"}),
                    editor_event("setState", {"state": i % 2}, context=f"churn-{j}"),
                    editor_event("playModeStateChanged", {"state": i % 2}),
                    editor_event("pauseModeStateChanged", {"state": 1 - i % 2}),
                    editor_event("getDevices"),
                ]
        app_events += [action_event("willDisappear", f"churn-{i}", "scripted", settings={})
                       for i in range(max(0, ROUNDS - 3), ROUNDS)]

        mark_app = self.s.mark()
        marks = [len(first.received), len(second.received)]
        app_ws, ws1, ws2 = self.s.app._ws, first._ws, second._ws

        async def send_all(ws, items):
            for k, item in enumerate(items):
                await ws.send(sim.dumps(item))
                if k % 50 == 0:
                    await ws.ping()
                await asyncio.sleep(0)  # interleave the three peers

        async def all_at_once():
            await asyncio.gather(send_all(app_ws, app_events), send_all(ws1, editor_msgs[0]),
                                 send_all(ws2, editor_msgs[1]))
        self.s.loop.run(all_at_once(), timeout=sim.TIMEOUT * 4)

        # Still up and serving both links, in order.
        self.s.sd_sync()
        self.s.editor_sync(first)
        self.s.editor_sync(second)
        self.assertTrue(self.s.plugin.running(), self.s.plugin.report())
        self.assertFalse(first.closed.is_set() or second.closed.is_set(),
                         "no editor connection was ended\n" + self.s.plugin.report())
        self.s.plugin.check_clean()

        commands = self.s.app.received.since(mark_app)
        for text in commands:
            obj = json.loads(text)
            self.assertEqual(list(obj), COMMAND_MEMBERS.get(obj.get("event"), ["?"]), text)
            self.assertNotEqual(obj["event"], "showAlert", "editors were connected throughout")
            self.assertEqual(sim.dumps(obj), text, "written in the plugin's JSON form")
        for e, m in zip((first, second), marks):
            for text in e.received.since(m):
                obj = json.loads(text)
                self.assertEqual(list(obj), ["action", "context", "settings", "state"], text)
                self.assertEqual(sim.dumps(obj), text)
        kinds = {json.loads(t)["event"] for t in commands}
        self.assertTrue({"setTitle", "setSettings", "setFeedback", "setState"} <= kinds, kinds)
