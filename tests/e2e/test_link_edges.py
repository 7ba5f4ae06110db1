"""Edges of the two links that a well-behaved peer never shows but a real one
may: a close frame without the socket being closed, a message larger than the
editor link allows, and a first editor frame sent right behind the handshake."""

import base64
import hashlib
import json
import os
import socket
import unittest

import sim


def masked_frame(payload, opcode=0x1):
    mask = os.urandom(4)
    n = len(payload)
    if n < 126:
        head = bytes([0x80 | opcode, 0x80 | n])
    elif n < 65536:
        head = bytes([0x80 | opcode, 0x80 | 126]) + n.to_bytes(2, "big")
    else:
        head = bytes([0x80 | opcode, 0x80 | 127]) + n.to_bytes(8, "big")
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def accept_handshake(conn):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            raise AssertionError("the plugin closed the connection during its handshake")
        request += chunk
    key = next(line.split(b":", 1)[1].strip() for line in request.split(b"\r\n")
               if line.lower().startswith(b"sec-websocket-key"))
    accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")


class CloseFrameWithoutSocketClose(unittest.TestCase):
    def test_process_ends_in_order(self):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen()
        plugin = sim.launch(server.getsockname()[1], debug="1")
        try:
            server.settimeout(20)
            conn, _ = server.accept()
            accept_handshake(conn)
            conn.sendall(b"\x88\x02\x03\xe8")  # close 1000, and the socket stays open
            status = plugin.wait_exit(timeout=20)
            self.assertEqual(status, 0, plugin.report())
            with open(os.path.join(plugin.cwd, "zev_debug.log"), encoding="utf-8") as f:
                log = f.read().splitlines()
            self.assertEqual(log[-1], "INFO:root:### Closed StreamDeck Socket ###")
            self.assertFalse([l for l in log if l.startswith("ERROR:")], log)
            conn.close()
        finally:
            plugin.kill()
            server.close()


class LargeMessagesAndEarlyFrames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = sim.Session()

    @classmethod
    def tearDownClass(cls):
        status = cls.s.finish()
        if status != 0:
            raise AssertionError(f"plugin exit status {status}\n" + cls.s.plugin.report())

    def test_stream_deck_message_beyond_16_mib_is_handled(self):
        s = self.s
        big = "x" * (17 * 1024 * 1024)
        mark = s.mark()
        s.app.send(sim.action_event("willAppear", "big-key", "scripted", settings={"blob": big, "value": 1}))
        commands = s.commands(mark)
        self.assertEqual(commands, [sim.command("setFeedback", "big-key", {"value": 1})])
        s.app.send(sim.action_event("willDisappear", "big-key", "scripted", settings={}))
        s.sd_sync()

    def test_editor_frame_right_behind_the_handshake(self):
        s = self.s
        s.app.send(sim.action_event("willAppear", "early-key", "scripted", settings={"group-id": "g", "id": "early"}))
        s.sd_sync()
        title = lambda t: json.dumps({"event": "setTitle", "payload": {"group-id": "g", "id": "early", "title": t}}).encode()
        # Request sizes around Beast's own read buffer and up to the 8 KiB header limit.
        for padding in (0, 1400, 4000, 7600):
            with self.subTest(padding=padding):
                mark = s.mark()
                conn = socket.create_connection(("127.0.0.1", 2245), timeout=10)
                key = base64.b64encode(os.urandom(16)).decode()
                extra = f"X-Padding: {'p' * padding}\r\n" if padding else ""
                handshake = ("GET / HTTP/1.1\r\nHost: 127.0.0.1:2245\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n{extra}\r\n").encode()
                a, b = f"A{padding}", f"B{padding}"
                conn.sendall(handshake + masked_frame(title(a)))
                conn.sendall(masked_frame(title(b)))
                # Another editor connection: its commands are not ordered with the
                # application's own barrier, so wait for them by their text.
                first = s.app.received.wait_text(sim.command("setTitle", "early-key", {"title": a}), start=mark)
                s.app.received.wait_text(sim.command("setTitle", "early-key", {"title": b}), start=first + 1)
                conn.close()
        s.app.send(sim.action_event("willDisappear", "early-key", "scripted", settings={}))
        s.sd_sync()

    def test_reply_goes_out_before_a_failing_message_ends_the_connection(self):
        s = self.s
        # Larger than a socket takes at once, so the reply is still being
        # written when the next message fails.
        info = {"name": "x" * (8 * 1024 * 1024)}
        s.app.send({"event": "deviceDidConnect", "device": "BIG", "deviceInfo": info})
        s.sd_sync()
        editor = s.connect_editor("asking editor")
        editor.send_many([{"event": "getDevices"}, "not json"])
        self.assertEqual(editor.wait_closed(), 1006)
        replies = [json.loads(m) for m in editor.received.snapshot()
                   if m.startswith('{"action": "connected-devices"')]
        self.assertEqual(len(replies), 1)
        self.assertEqual(replies[0]["settings"]["BIG"], info)


if __name__ == "__main__":
    unittest.main()
