"""The Windows executable, run under Wine, against a stand-in Stream Deck
application and editors written here.

A chosen subset of the end-to-end behaviour, picked for what differs on
Windows: the UTF-16 command line, Winsock (the client, the endpoint, the
exclusive bind of port 2245), the log file and standard error in text mode,
and the exit statuses through _Exit. Run by tests/wine/run with
TESSALINE_PLUGIN_EXE naming the .exe; given a Linux build instead, the same
tests run it directly.
"""

import asyncio
import getpass
import hashlib
import hmac
import json
import os
import pathlib
import tempfile
import unittest

import websockets

from peers import DEADLINE, START_DEADLINE, Editor, Plugin, StreamDeck, free_port, registration_text

EXE = os.environ.get("TESSALINE_PLUGIN_EXE") or os.environ.get("TESSALINE_PLUGIN")

GREETING = json.dumps({"action": "open-socket", "context": None, "settings": None, "state": 0})
RECORD_PREFIXES = ("DEBUG:", "INFO:", "WARNING:", "ERROR:")


def will_appear(context, settings, action="com.velmora.tessaline.invoke-method"):
    return {"event": "willAppear", "action": action, "context": context, "device": "dev-1",
            "payload": {"settings": settings, "coordinates": {"column": 0, "row": 0},
                        "controller": "Keypad", "isInMultiAction": False}}


def key_down(context, state, action="com.velmora.tessaline.invoke-method"):
    return {"event": "keyDown", "action": action, "context": context, "device": "dev-1",
            "payload": {"settings": {}, "coordinates": {"column": 0, "row": 0}, "state": state,
                        "isInMultiAction": False}}


def editor_message(action, context, settings, state):
    return json.dumps({"action": action, "context": context, "settings": settings, "state": state})


@unittest.skipUnless(EXE, "TESSALINE_PLUGIN_EXE names the executable under test")
class WindowsPluginTest(unittest.IsolatedAsyncioTestCase):

    async def plugin(self, args, debug=None, cwd=None):
        plugin = await Plugin(EXE, args, debug=debug, cwd=cwd).start()
        self.addAsyncCleanup(plugin.stop)
        return plugin

    async def streamdeck(self):
        sd = StreamDeck()
        await sd.__aenter__()
        self.addAsyncCleanup(sd.__aexit__, None, None, None)
        return sd

    async def connected_plugin(self, uuid="plugin-uuid", event="registerPlugin"):
        """A plugin connected to a fresh Stream Deck stand-in and registered."""
        sd = await self.streamdeck()
        plugin = await self.plugin(Plugin.streamdeck_args(sd.port, uuid=uuid, event=event))
        await sd.wait_connected()
        self.assertEqual(await sd.next_text(START_DEADLINE), registration_text(event, uuid))
        return sd, plugin

    async def editor(self, **options):
        editor = await Editor.connect(**options)
        self.addAsyncCleanup(editor.close)
        return editor

    async def end(self, sd, plugin):
        """Closing the Stream Deck connection ends the process with status 0."""
        await sd.close()
        self.assertEqual(await plugin.wait(), 0, plugin.stderr_lines)

    async def test_command_line_reaches_registration_unchanged(self):
        # Beyond Latin-1 and beyond the BMP (a surrogate pair in UTF-16), so a
        # command line read through the ANSI code page would not survive.
        uuid = "pl\u00fcgin-\u03a9\u03bc\u03ad\u03b3\u03b1-\u2713-\U0001f3b9"
        event = "register\u00c4vent-\u65e5\u672c"
        sd = await self.streamdeck()
        args = Plugin.streamdeck_args(sd.port, uuid=uuid, event=event,
                                      info='{"application": {"font": "Segoe UI", "path": "C:\\Program Files\\"}}')
        # Quotes, blanks and a backslash before the end: split wrongly, the
        # Windows command line would shift the items that follow.
        args[2] = ' a "quoted" word\\'
        plugin = await self.plugin(args)
        await sd.wait_connected()
        self.assertEqual(await sd.next_text(START_DEADLINE), registration_text(event, uuid))
        await self.end(sd, plugin)

    async def test_key_down_reaches_editor_and_editor_title_reaches_streamdeck(self):
        sd, plugin = await self.connected_plugin()
        editor = await self.editor()
        self.assertEqual(await editor.next_text(), GREETING)

        settings = {"group-id": "g\u00e9", "id": "k1", "method": "Jump"}
        await sd.send(will_appear("ctx-1", settings))
        await sd.send(key_down("ctx-1", 1))
        self.assertEqual(await editor.next_text(), editor_message("invoke-method", "ctx-1", settings, 1))

        await editor.send({"event": "setTitle", "payload": {"group-id": "g\u00e9", "id": "k1", "title": "T\u00eftle \U0001f3ae"}})
        text, _ = await sd.next_event("setTitle")
        self.assertEqual(text, json.dumps({"event": "setTitle", "context": "ctx-1",
                                           "payload": {"title": "T\u00eftle \U0001f3ae"}}))
        await self.end(sd, plugin)

    async def test_greeting_and_key_events_reach_every_editor(self):
        sd, plugin = await self.connected_plugin()
        first = await self.editor()
        self.assertEqual(await first.next_text(), GREETING)
        second = await self.editor()
        # The newcomer's greeting goes to everyone connected.
        self.assertEqual(await second.next_text(), GREETING)
        self.assertEqual(await first.next_text(), GREETING)

        await sd.send(will_appear("ctx-2", {"id": "k2"}, action="com.velmora.tessaline.execute-menu"))
        await sd.send(key_down("ctx-2", 0, action="com.velmora.tessaline.execute-menu"))
        expected = editor_message("execute-menu", "ctx-2", {"id": "k2"}, 0)
        self.assertEqual(await first.next_text(), expected)
        self.assertEqual(await second.next_text(), expected)
        await self.end(sd, plugin)

    @unittest.skipUnless(EXE and EXE.endswith(".exe") and os.environ.get("WINEPREFIX"),
                         "the user folder is Wine's %LOCALAPPDATA%")
    async def test_the_editors_proof_file_is_new_random_and_deleted_once_answered(self):
        # BCryptGenRandom and CREATE_NEW in the folder checked private; Wine
        # derives the folder's access list from its Unix mode.
        folder = (pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c" / "users" / getpass.getuser()
                  / "AppData" / "Local" / "Tessaline")
        folder.mkdir(parents=True, exist_ok=True)
        folder.chmod(0o700)
        sd, plugin = await self.connected_plugin()
        editor = await self.editor()
        self.assertEqual(await editor.next_text(), GREETING)
        for _ in range(2):  # one question per connection: the second is dropped
            await editor.send({"event": "proveEditor", "context": None, "payload": {}})
        question = await editor.next_message()
        self.assertEqual(question["action"], "prove-editor")
        file = question["settings"]["file"]
        nonce = (folder / file).read_bytes()
        self.assertRegex(file, "^[0-9a-f]{32}$")
        self.assertRegex(nonce.decode(), "^[0-9a-f]{32}$")
        self.assertNotEqual(file.encode(), nonce)
        client = "127.0.0.1:%d" % editor.ws.local_address[1]
        text = "\n".join(("tessaline-editor-proof-1", file, client, "127.0.0.1:2245")).encode()
        await editor.send({"event": "editorProof", "context": None, "payload": {
            "file": file, "answer": hmac.new(nonce, text, hashlib.sha256).hexdigest()}})
        # Proved: its hello counts, so with keys switched off a press shows the alert at once.
        await editor.send({"event": "editorHello", "context": None, "payload": {
            "project": "Game", "unity": "6000.0.23f1", "package": "0.3.0",
            "speaks": ["active-editor"], "keys": "switched-off"}})
        # Its answer tells that the hello has been handled before the press.
        self.assertEqual((await editor.next_message())["settings"], {"active": True, "project": "Game"})
        await sd.send(will_appear("ctx-p", {}, action="com.velmora.tessaline.scripted"))
        await sd.send(key_down("ctx-p", 0, action="com.velmora.tessaline.scripted"))
        text, _ = await sd.next_event("showAlert")
        self.assertEqual(text, json.dumps({"event": "showAlert", "context": "ctx-p"}))
        self.assertFalse((folder / file).exists())
        self.assertEqual((await editor.next_message())["action"], "scripted")
        await self.end(sd, plugin)

    async def test_handshake_with_origin_is_refused(self):
        # A page in a browser sends Origin; the editor extension never does.
        sd, plugin = await self.connected_plugin()
        await self.editor()  # the endpoint is up
        with self.assertRaises(websockets.InvalidStatusCode) as refused:
            await websockets.connect("ws://127.0.0.1:2245", origin="http://example.com", open_timeout=DEADLINE)
        self.assertEqual(refused.exception.status_code, 403)
        editor = await self.editor()
        self.assertEqual(await editor.next_text(), GREETING)
        await self.end(sd, plugin)

    async def test_taken_editor_port_fails_only_the_second_endpoint(self):
        sd_first, first = await self.connected_plugin(uuid="first")
        editor = await self.editor()
        self.assertEqual(await editor.next_text(), GREETING)

        sd_second, second = await self.connected_plugin(uuid="second")
        await second.wait_stderr(lambda line: "2245" in line)

        # The editor stays with the first plugin; the second's Stream Deck side goes on.
        await sd_second.send(will_appear("ctx-second", {"id": "s"}))
        await sd_second.send(key_down("ctx-second", 1))
        await sd_first.send(will_appear("ctx-first", {"id": "f"}))
        await sd_first.send(key_down("ctx-first", 1))
        self.assertEqual(await editor.next_text(), editor_message("invoke-method", "ctx-first", {"id": "f"}, 1))
        await self.end(sd_second, second)
        await self.end(sd_first, first)

    async def test_start_up_failures_and_exit_statuses(self):
        refused = free_port()
        nine = Plugin.streamdeck_args(refused)

        class Case:
            def __init__(self, name, args, status, debug=None, log_is_folder=False):
                self.name, self.args, self.status, self.debug, self.log_is_folder = name, args, status, debug, log_is_folder

        cases = [
            Case("eight items", nine[:7], 1),
            Case("eight items, debug on", nine[:7], 1, debug="1"),
            Case("nothing listening", nine, 0),
            Case("nothing listening, empty switch", nine, 0, debug=""),
            Case("port not a number", ["-port", "not-a-port"] + nine[2:], 0),
            Case("extra items", nine + ["-extra", "ignored"], 0),
            Case("log file cannot be opened", nine, 1, debug="1", log_is_folder=True),
        ]
        for case in cases:
            with self.subTest(case.name):
                with tempfile.TemporaryDirectory(prefix="tessaline-wine-") as cwd:
                    if case.log_is_folder:
                        os.mkdir(os.path.join(cwd, "zev_debug.log"))
                    plugin = await self.plugin(case.args, debug=case.debug, cwd=cwd)
                    self.assertEqual(await plugin.wait(START_DEADLINE), case.status, plugin.stderr_lines)
                    records = [l for l in plugin.stderr_lines if l.startswith(RECORD_PREFIXES)]
                    # Lines end as on Linux, not in the C runtime's text-mode CR LF.
                    self.assertNotIn(b"\r", plugin.stderr_bytes)
                    if case.status == 1:
                        self.assertTrue(plugin.stderr_lines, "a start-up failure is reported on stderr")
                    else:
                        # Switch off: the connection failure as ERROR:root:, nothing below WARNING.
                        self.assertTrue(any(l.startswith("ERROR:root:") for l in records), plugin.stderr_lines)
                    self.assertFalse([l for l in records if l.startswith(("DEBUG:", "INFO:"))], plugin.stderr_lines)
                    if not case.log_is_folder and case.debug != "1":
                        self.assertFalse(os.path.exists(plugin.log_path()))

    async def test_debug_switch_writes_fresh_log_in_working_directory(self):
        with tempfile.TemporaryDirectory(prefix="tessaline-wine-") as cwd:
            for run, switch in enumerate(["0", "false"]):
                sd = await self.streamdeck()
                plugin = await self.plugin(Plugin.streamdeck_args(sd.port), debug=switch, cwd=cwd)
                await sd.wait_connected()
                await sd.next_text(START_DEADLINE)
                marker = {"event": "marker", "run": run}
                await sd.send(marker)
                await self.end(sd, plugin)

                self.assertFalse([l for l in plugin.stderr_lines if l.startswith(RECORD_PREFIXES)])
                with open(plugin.log_path(), "rb") as f:
                    self.assertNotIn(b"\r", f.read())
                lines = plugin.log_lines()
                self.assertEqual(lines[0], "INFO:root:### Start ###")
                self.assertIn("DEBUG:root:" + json.dumps(marker), lines)
                self.assertIn("INFO:root:### Closed StreamDeck Socket ###", lines)
                # Truncated at start: nothing of the run before.
                self.assertEqual(sum(1 for l in lines if "### Start ###" in l), 1)
                self.assertFalse([l for l in lines if '"run": %d' % (run - 1) in l])


if __name__ == "__main__":
    unittest.main()
