"""A short scripted session through the real plugin executable, printing every
message as it crosses each link. Run by scripts/demo; exits non-zero when
anything expected did not happen.

usage: /usr/bin/python3 tests/e2e/demo.py [path/to/tessaline-plugin]
"""

import json
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sim  # noqa: E402

_print_lock = threading.Lock()
COLOR = sys.stdout.isatty() and os.environ.get("NO_COLOR") is None


def show(direction, text):
    """Prints one message: the link and direction, its name, then the JSON."""
    name = ""
    body = text
    try:
        obj = json.loads(text)
        if isinstance(obj, dict):
            name = str(obj.get("event") or obj.get("action") or "")
            body = summary(obj) or text
    except ValueError:
        pass
    body = body if len(body) <= 200 else body[:197] + "..."
    with _print_lock:
        if COLOR:
            print(f"\033[1m{direction:<17}\033[0m \033[36m{name:<22}\033[0m {body}", flush=True)
        else:
            print(f"{direction:<17} {name:<22} {body}", flush=True)


def summary(obj):
    """Stream Deck action events in short: the context and what the plugin
    reads of the payload (the device and coordinates are left out)."""
    if not (str(obj.get("action", "")).startswith(sim.BASE + ".") and "event" in obj):
        return None
    kind = obj["action"][len(sim.BASE) + 1:]
    parts = [f"{obj.get('context')} ({kind})"]
    payload = obj.get("payload") or {}
    for key in ("state", "ticks", "pressed", "settings"):
        if key in payload:
            parts.append(f"{key}={json.dumps(payload[key])}")
    return "  ".join(parts)


def say(text):
    with _print_lock:
        print(("\n\033[33m" + text + "\033[0m") if COLOR else "\n" + text, flush=True)


class Demo:
    def __init__(self):
        self.app = sim.StreamDeckApp()
        self.app.on_receive = lambda text: show("plugin → SD", text)
        self.editor = None

    # Each step sends, then waits until what it should cause has arrived.
    def sd(self, event, expect_sd=(), expect_editor=()):
        sd_mark = len(self.app.received)
        ed_mark = len(self.editor.received) if self.editor else 0
        show("SD → plugin", sim.dumps(event))
        self.app.send(event)
        self._expect(sd_mark, ed_mark, expect_sd, expect_editor)

    def ed(self, message, expect_sd=(), expect_editor=()):
        sd_mark = len(self.app.received)
        ed_mark = len(self.editor.received)
        show("editor → plugin", sim.dumps(message))
        self.editor.send(message)
        self._expect(sd_mark, ed_mark, expect_sd, expect_editor)

    def _expect(self, sd_mark, ed_mark, expect_sd, expect_editor):
        for text in expect_sd:
            sd_mark = self.app.received.wait_text(text, sd_mark, extra=self.plugin.report) + 1
        for text in expect_editor:
            ed_mark = self.editor.received.wait_text(text, ed_mark, extra=self.plugin.report) + 1

    def run(self):
        c = sim.command
        m = sim.editor_message
        ev = sim.action_event
        ee = sim.editor_event
        cwd = tempfile.mkdtemp(prefix="tessaline-demo-")
        uuid = sim.new_uuid()

        say(f"Stream Deck application listening on 127.0.0.1:{self.app.port}; launching")
        print(f"  {sim.plugin_path()} -port {self.app.port} -pluginUUID {uuid} "
              f"-registerEvent registerPlugin -info {{...}}")
        self.plugin = sim.launch(self.app.port, uuid=uuid, cwd=cwd)
        self.app.wait_connected(extra=self.plugin.report)
        reg = self.app.registration(extra=self.plugin.report)
        if reg != sim.dumps({"event": "registerPlugin", "uuid": uuid}):
            raise AssertionError("unexpected registration " + reg)

        say("The Unity editor extension connects to ws://127.0.0.1:2245")
        self.editor = sim.Editor(on_receive=lambda text: show("plugin → editor", text))
        self.editor.received.wait_text(sim.OPEN_SOCKET, extra=self.plugin.report)

        say("A Stream Deck + is connected and four actions appear on it")
        plus = {"name": "Stream Deck +", "size": {"columns": 4, "rows": 2}, "type": 7}
        self.sd({"event": "deviceDidConnect", "device": "DECK", "deviceInfo": plus})
        play = {"group-id": "scene", "id": "play"}
        menu = {"group-id": "menu", "id": "refresh", "menu": "Assets/Refresh"}
        fov = {"group-id": "camera", "id": "fov", "type": "float", "value": "1.50", "dial": True}
        zoom = {"group-id": "camera", "id": "zoom", "value": "10", "steps": "0.25"}
        self.sd(ev("willAppear", "KEY-PLAY", "play-mode", settings=play, state=0))
        self.sd(ev("willAppear", "KEY-MENU", "execute-menu", settings=menu, state=0, column=1))
        self.sd(ev("willAppear", "DIAL-FOV", "invoke-method", settings=fov, controller="Encoder"),
                expect_sd=[c("setFeedback", "DIAL-FOV", {"value": "1.50"})])
        self.sd(ev("willAppear", "DIAL-ZOOM", "dial-invoke", settings=zoom, controller="Encoder",
                   column=1),
                expect_sd=[c("setFeedback", "DIAL-ZOOM", {"value": "10"})])

        say("Road of a key press: the menu key is pressed and released")
        self.sd(ev("keyDown", "KEY-MENU", "execute-menu", settings=menu, state=0),
                expect_editor=[m("execute-menu", "KEY-MENU", menu, 0)])
        self.sd(ev("keyUp", "KEY-MENU", "execute-menu", settings=menu, state=0))

        say("Dial turns step their values: a typed float step and a decimal step")
        fov2 = dict(fov, value="1.70")
        self.sd(ev("dialRotate", "DIAL-FOV", "invoke-method", settings=fov, ticks=2, pressed=False,
                   controller="Encoder"),
                expect_sd=[c("setSettings", "DIAL-FOV", fov2), c("setFeedback", "DIAL-FOV", {"value": "1.70"})],
                expect_editor=[m("invoke-method", "DIAL-FOV", fov2, 0)])
        zoom2 = dict(zoom, value="9.75")
        self.sd(ev("dialRotate", "DIAL-ZOOM", "dial-invoke", settings=zoom, ticks=-1, pressed=True,
                   controller="Encoder"),
                expect_sd=[c("setSettings", "DIAL-ZOOM", zoom2), c("setFeedback", "DIAL-ZOOM", {"value": "9.75"})],
                expect_editor=[m("dial-invoke", "DIAL-ZOOM", zoom2, 2)])

        say("Road of an editor message: title, image, value and play mode")
        self.ed(ee("setTitle", {"group-id": "menu", "id": "refresh", "title": "Refreshed"}),
                expect_sd=[c("setTitle", "KEY-MENU", {"title": "Refreshed"})])
        icon = "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4="
        self.ed(ee("setImage", {"group-id": "scene", "id": "play", "image": icon}),
                expect_sd=[c("setImage", "KEY-PLAY", {"image": icon})])
        fov3 = dict(fov2, value="60")
        self.ed(ee("setValue", {"group-id": "camera", "id": "fov", "value": "60"}),
                expect_sd=[c("setSettings", "DIAL-FOV", fov3), c("setFeedback", "DIAL-FOV", {"value": "60"})])
        self.ed(ee("playModeStateChanged", {"state": 1}),
                expect_sd=[c("setState", "KEY-PLAY", {"state": 1})])
        self.ed(ee("getDevices"),
                expect_editor=[m("connected-devices", None, {"DECK": plus}, 0)])

        say("The Stream Deck application closes the connection; the plugin ends")
        self.editor.close()
        self.app.close()
        status = self.plugin.wait_exit()
        self.plugin.check_clean()
        print(f"plugin exited with status {status}")
        if status != 0:
            raise AssertionError(self.plugin.report())


def main():
    if len(sys.argv) > 1:
        os.environ["TESSALINE_PLUGIN"] = os.path.abspath(sys.argv[1])
    if not os.access(sim.plugin_path(), os.X_OK):
        print(f"demo: no plugin executable at {sim.plugin_path()}", file=sys.stderr)
        return 1
    try:
        sim.wait_port_free(timeout=0)
    except AssertionError:
        print("demo: something already listens on 127.0.0.1:2245 (a running plugin?);"
              " the demo needs that port", file=sys.stderr)
        return 1
    demo = Demo()
    try:
        demo.run()
    except Exception as e:  # the report is the demo's whole output on failure
        print(f"\ndemo FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        if hasattr(demo, "plugin"):
            demo.plugin.kill()
        demo.app.stop()
    print("\ndemo finished: both roads worked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
