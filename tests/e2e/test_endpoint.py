"""The editor endpoint on 127.0.0.1:2245 as a peer sees it: who may connect,
what happens when the port is taken, and that one editor never holds up the
others."""

import asyncio
import socket
import unittest

import websockets

import sim
from base import SessionCase
from sim import action_event, command, editor_message


def read_frame(sock):
    """Reads one unmasked server frame; returns (opcode, payload)."""
    def exact(n):
        data = b""
        while len(data) < n:
            chunk = sock.recv(n - len(data))
            if not chunk:
                raise AssertionError("connection ended inside a frame")
            data += chunk
        return data
    b0, b1 = exact(2)
    length = b1 & 0x7F
    if length == 126:
        length = int.from_bytes(exact(2), "big")
    elif length == 127:
        length = int.from_bytes(exact(8), "big")
    if b1 & 0x80:
        raise AssertionError("a server frame must not be masked")
    return b0 & 0x0F, exact(length)


class HandshakeTest(SessionCase):

    def test_handshakes_with_an_origin_are_refused(self):
        main = self.s.editor
        mark = len(main.received)
        for origin in ("http://localhost:8080", "https://example.com", "null", "file://"):
            with self.subTest(origin=origin):
                sock, status, head = sim.raw_handshake([("Origin", origin)])
                with sock:
                    self.assertEqual(status.split(" ")[1:2], ["403"], head)
        self.s.editor_messages(main, mark)
        self.assertNotIn(sim.OPEN_SOCKET, main.received.since(mark), "a refused client is not greeted")

    def test_a_handshake_without_origin_is_greeted(self):
        main = self.s.editor
        mark = len(main.received)
        sock, status, head = sim.raw_handshake()
        with sock:
            self.assertEqual(status.split(" ")[1:2], ["101"], head)
            self.assertEqual(read_frame(sock), (0x1, sim.OPEN_SOCKET.encode()), "one whole text frame")
            main.received.wait_text(sim.OPEN_SOCKET, mark)


class StalledEditorTest(SessionCase):

    def test_a_stalled_editor_does_not_hold_up_another(self):
        main = self.s.editor
        # Connects, then never reads again, with a small receive buffer.
        stalled, status, _ = sim.raw_handshake(rcvbuf=4096)
        self.addCleanup(stalled.close)
        self.assertIn("101", status)
        ctx = self.appear("scripted", settings={"blob": "x" * (512 * 1024)})
        mark = len(main.received)
        count = 40
        got = self.send_events(*[action_event("keyDown", ctx, "scripted", state=i) for i in range(count)])
        self.assertEqual(got, [], "no alert: the editors were handed the messages")
        want = [editor_message("scripted", ctx, {"blob": "x" * (512 * 1024)}, i) for i in range(count)]
        def key_messages(items):
            return [m for m in items[mark:] if m != sim.OPEN_SOCKET]
        main.received.wait_for(lambda items: len(key_messages(items)) >= count, f"{count} key messages")
        self.assertEqual(key_messages(main.received.snapshot())[:count], want)

    def test_broadcasts_stay_whole_under_pings(self):
        main = self.s.editor
        blob = "\u00e9" * (64 * 1024)
        ctx = self.appear("scripted", settings={"blob": blob})
        count = 60
        mark = len(main.received)
        ws = main._ws

        async def ping_while_pressing():
            pongs = []

            async def pinger():
                for _ in range(400):
                    pongs.append(await ws.ping())
                    await asyncio.sleep(0)
            events = [sim.dumps(action_event("keyDown", ctx, "scripted", state=i)) for i in range(count)]

            async def presser():
                for e in events:
                    await self.s.app._ws.send(e)
            await asyncio.gather(pinger(), presser())
            await asyncio.wait_for(asyncio.gather(*pongs), sim.TIMEOUT)
        self.s.loop.run(ping_while_pressing(), timeout=sim.TIMEOUT * 2)
        main.received.wait_for(lambda items: len(items) >= mark + count, f"{count} key messages")
        self.assertEqual(main.received.since(mark)[:count],
                         [editor_message("scripted", ctx, {"blob": blob}, i) for i in range(count)])

    def test_an_oversized_message_ends_only_that_connection(self):
        big = self.s.connect_editor("oversized editor")
        try:
            big.send('{"event": "getDevices", "pad": "' + "x" * (17 * 1024 * 1024) + '"}')
        except websockets.ConnectionClosed:
            pass  # the plugin may end the connection while the frame is still going out
        big.wait_closed()
        self.assertFalse(self.s.editor.closed.is_set())
        self.s.editor_sync()


class PortTakenTest(unittest.TestCase):

    def test_the_plugin_runs_on_without_editors_until_the_port_is_free(self):
        blocker = socket.socket()
        # Earlier runs leave connections to 2245 in TIME_WAIT; the listening
        # blocker is what must make the plugin's bind fail.
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind((sim.EDITOR_HOST, sim.EDITOR_PORT))
        blocker.listen()
        try:
            s = sim.Session(editor=False, debug="1")
            try:
                s.plugin.stderr.wait_for(lambda lines: any(l.strip() for l in lines),
                                         "report of the failed bind")
                s.app.send(action_event("willAppear", "k", "invoke-method",
                                        settings={"type": "int", "value": "1"}))
                s.app.send(action_event("keyDown", "k", "invoke-method", state=1))
                s.app.send(action_event("dialRotate", "k", "invoke-method", ticks=1, pressed=True))
                mark_feedback = command("setFeedback", "k", {"value": "1"})
                got = s.commands(0)
                self.assertEqual(got[got.index(mark_feedback) + 1:], [
                    command("showAlert", "k"),
                    command("setSettings", "k", {"type": "int", "value": "2"}),
                    command("setFeedback", "k", {"value": "2"}),
                    command("showAlert", "k"),
                ], s.plugin.report())
                # Released: the plugin takes the port within its retry interval.
                blocker.close()
                editor = s.connect_editor()
                self.assertEqual(editor.received.snapshot()[:1], [sim.OPEN_SOCKET])
                got = self.send_key(s, "k")
                self.assertEqual(got, [], "no alert once an editor is connected")
                self.assertIn("INFO:root:Port 2245 is free again: serving editors", s.log_lines())
                reports = [l for l in s.plugin.stderr_lines() if l.strip()]
                self.assertEqual(len(reports), 1, "the failed bind is reported once, not each try")
                self.assertEqual(s.finish(), 0, s.plugin.report())
            finally:
                s.kill()
        finally:
            blocker.close()

    @staticmethod
    def send_key(s, context):
        mark = s.mark()
        s.app.send(action_event("keyDown", context, "invoke-method", state=1))
        return s.commands(mark)


class DescriptorExhaustionTest(unittest.TestCase):

    def test_the_endpoint_serves_again_once_descriptors_are_free(self):
        # Soft limit below the hard one, as apps on macOS start; the plugin raises it.
        s = sim.Session(editor=False, nofile=(64, 160))
        conns = []
        try:
            with open(f"/proc/{s.plugin.proc.pid}/limits") as f:
                limits = next(l for l in f if l.startswith("Max open files")).split()
            self.assertEqual(limits[3:5], ["160", "160"], "soft limit raised to the hard one")
            # A connection ended in each phase first: a sanitizer checks each type
            # once, the first time, and needs a descriptor of its own to do so.
            warm = s.connect_editor("warm-up editor")
            warm.close()
            socket.create_connection((sim.EDITOR_HOST, sim.EDITOR_PORT), timeout=10).close()
            s.sd_sync()
            # Plain TCP connections that send nothing: more than the plugin has descriptors.
            for _ in range(220):
                conns.append(socket.create_connection((sim.EDITOR_HOST, sim.EDITOR_PORT), timeout=10))
            for c in conns:
                c.close()
            conns.clear()
            editor = s.connect_editor()
            self.assertEqual(editor.received.snapshot()[:1], [sim.OPEN_SOCKET])
            mark = s.mark()
            s.app.send(action_event("willAppear", "fd-key", "scripted", settings={"group-id": "g", "id": "fd"}))
            s.sd_sync()
            editor.send(sim.editor_event("setTitle", {"group-id": "g", "id": "fd", "title": "back"}))
            s.app.received.wait_text(command("setTitle", "fd-key", {"title": "back"}), mark)
            self.assertEqual(s.finish(), 0, s.plugin.report())
        finally:
            for c in conns:
                c.close()
            s.kill()


if __name__ == "__main__":
    unittest.main()
