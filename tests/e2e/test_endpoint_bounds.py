"""The editor endpoint's bounds against local processes that are not editors:
unfinished messages under one budget over every connection, a timeout for a
message that stops arriving, a cap on connections, and the Stream Deck queue
bounded over all editors together. The user's editor keeps its key presses
throughout.

The flooders are plain sockets that speak just enough WebSocket: a frame with
an all-zero mask, so its payload goes out as written and one buffer serves
every connection."""

import json
import socket
import threading
import time
import unittest

import sim
from sim import action_event, command, editor_event

MIB = 1024 * 1024
BUDGET = 64 * MIB
DROPPED = "WARNING:websocket_server:dropping the connection from "


def frame_header(length, fin=True):
    """A masked text frame's header for `length` payload bytes, with mask 0."""
    b0 = (0x80 if fin else 0) | 0x1
    if length < 126:
        head = bytes([b0, 0x80 | length])
    elif length < 1 << 16:
        head = bytes([b0, 0x80 | 126]) + length.to_bytes(2, "big")
    else:
        head = bytes([b0, 0x80 | 127]) + length.to_bytes(8, "big")
    return head + b"\0\0\0\0"


def raw_editor():
    """A connection through the opening handshake; what the plugin sends it is never read."""
    sock, status, head = sim.raw_handshake()
    if " 101 " not in status + " ":
        sock.close()
        raise AssertionError(head)
    return sock


def ended(sock, timeout=0.0):
    """Whether the plugin has ended the connection (what it sent before is skipped)."""
    sock.settimeout(timeout)
    try:
        while True:
            if not sock.recv(1 << 16):
                return True
    except (socket.timeout, BlockingIOError):
        return False
    except OSError:
        return True


def image_message(size, tag):
    """A setImage for the key of group "g", id "img", `size` bytes in all."""
    head = f'{{"event": "setImage", "payload": {{"group-id": "g", "id": "img", "image": "{tag}'
    tail = '"}}'
    return (head + "x" * (size - len(head) - len(tail)) + tail).encode()


class Flood(unittest.TestCase):

    def setUp(self):
        self.socks = []
        self.addCleanup(self.close_socks)

    def close_socks(self):
        for sock in self.socks:
            sock.close()

    def start(self, **kwargs):
        self.s = sim.Session(**kwargs)
        self.addCleanup(self.s.kill)
        self.s.app.send(action_event("willAppear", "img-key", "scripted", settings={"group-id": "g", "id": "img"}))
        self.s.app.send(action_event("willAppear", "press-key", "scripted", settings={}))
        self.s.sd_sync()

    def press_reaches(self, editor, state):
        """A key press reaches `editor` (the user's editor keeps working)."""
        mark = len(editor.received)
        self.s.app.send(action_event("keyDown", "press-key", "scripted", state=state))
        editor.received.wait_text(sim.editor_message("scripted", "press-key", {}, state), mark,
                                  extra=self.s.plugin.report)

    def warnings(self, prefix, count):
        """Waits for `count` warnings starting with `prefix` (standard error is read on a
        thread of its own, behind what the plugin did next), and returns them all."""
        def found(lines):
            return [l for l in lines if l.startswith(prefix)]
        self.s.plugin.stderr.wait_for(lambda lines: len(found(lines)) >= count, f"{count} x {prefix!r}")
        return found(self.s.plugin.stderr_lines())

    def measured(self):
        return not self.s.plugin.sanitized()


class PartialBudgetTest(Flood):

    def test_past_the_budget_the_longest_stalled_goes_and_the_users_larger_image_arrives(self):
        self.start()
        s, user = self.s, self.s.editor
        baseline = s.plugin.rss_kib()
        # Eight peers each send 12 MiB of a 16 MiB frame and stop, one after another:
        # 96 MiB offered, five fit the budget.
        part = b"x" * (12 * MIB)
        for i in range(8):
            sock = raw_editor()
            self.socks.append(sock)
            sock.sendall(frame_header(16 * MIB - 64) + part)
            time.sleep(0.05)  # so that their stalls are told apart
        sim.wait_until(lambda: all(ended(sock) for sock in self.socks[:3]), "the first three dropped")
        if self.measured():
            grown = (s.plugin.rss_kib() - baseline) / 1024
            self.assertLess(grown, 80, f"resident memory grew {grown:.0f} MiB with 96 MiB unfinished")
        self.press_reaches(user, 1)
        self.assertEqual([ended(sock) for sock in self.socks[3:]], [False] * 5)
        warnings = self.warnings(DROPPED, 3)
        self.assertEqual([" stalled longest " in w for w in warnings], [True] * 3, warnings)

        # The user's image, the largest unfinished message of all, takes the place of the
        # longest stalled of the rest.
        image = image_message(15 * MIB, "user")
        mark = s.mark()
        user.send(image.decode())
        want = command("setImage", "img-key", {"image": json.loads(image)["payload"]["image"]})
        got = s.app.received.wait_for(
            lambda items: [m for m in items[mark:] if m.startswith('{"event": "setImage"')],
            "the user's image", extra=s.plugin.report)
        self.assertEqual((len(got), len(got[0])), (1, len(want)))
        self.assertTrue(got[0] == want)
        self.assertTrue(ended(self.socks[3], timeout=5))
        self.assertEqual([ended(sock) for sock in self.socks[4:]], [False] * 4)
        self.assertFalse(user.closed.is_set())
        self.press_reaches(user, 2)
        self.assertEqual(s.finish(), 0, s.plugin.report())


class StallTimeoutTest(Flood):
    TIMEOUT_MS = 1000

    def test_a_message_that_stops_is_ended_but_one_held_by_the_stream_deck_is_not(self):
        self.start(env={"TESSALINE_STALL_TIMEOUT_MS": str(self.TIMEOUT_MS)})
        s, user = self.s, self.s.editor
        # A message that stops arriving mid-frame, and one that has not begun: only the first goes.
        stopped, idle = raw_editor(), raw_editor()
        self.socks += [stopped, idle]
        stopped.sendall(frame_header(MIB) + b"x" * 1000)
        started = time.monotonic()
        sim.wait_until(lambda: ended(stopped), "the stopped message's connection ended")
        waited = time.monotonic() - started
        self.assertGreaterEqual(waited, 0.9 * self.TIMEOUT_MS / 1000)
        warnings = self.warnings(DROPPED, 1)
        self.assertEqual([" has not gone on for " in w for w in warnings], [True], warnings)
        self.assertFalse(ended(idle))

        # The application stops reading: one editor fills its queue past the bound and
        # is held back; the next message of another waits, read but not handled, for
        # several times the timeout. Neither is dropped, and nothing is lost.
        s.app.stall()
        feeder = s.connect_editor("feeder")
        count = 1000  # 100 MB, three times the bound
        images = [editor_event("setImage", {"group-id": "g", "id": "img", "image": f"{i:06d}" + "x" * 100000})
                  for i in range(count)]
        sending = feeder.send_in_background(images)
        sim.wait_until(lambda: sending.stalled_for(1.0) or sending.done(), "the feeder held back")
        self.assertFalse(sending.done())
        held = s.connect_editor("held editor")
        held.send(editor_event("setTitle", {"group-id": "g", "id": "img", "title": "held"}))
        self.press_reaches(user, 3)
        time.sleep(3 * self.TIMEOUT_MS / 1000)
        self.assertFalse(feeder.closed.is_set() or held.closed.is_set(), s.plugin.report())
        s.app.unstall()
        sim.wait_until(sending.done, "the feeder's last image sent")
        title = command("setTitle", "img-key", {"title": "held"})
        s.app.received.wait_for(
            lambda items: title in items and
            sum(m.startswith('{"event": "setImage"') for m in items) >= count,
            "every image and the held title", extra=s.plugin.report)
        warnings = self.warnings(DROPPED, 1)
        self.assertEqual([" has not gone on for " in w for w in warnings], [True], warnings)
        self.assertEqual(s.finish(), 0, s.plugin.report())


class ConnectionCapTest(Flood):
    # The cap is the descriptor limit less 64 here: 200 - 64.
    CAP = 136

    def test_connections_beyond_the_cap_are_closed_at_once_and_the_others_go_on(self):
        self.start(nofile=(200, 200))
        s, user = self.s, self.s.editor
        started = time.monotonic()
        extra = 24
        for _ in range(self.CAP - 1 + extra):  # the user's editor is one of the cap
            self.socks.append(socket.create_connection((sim.EDITOR_HOST, sim.EDITOR_PORT), timeout=10))
        refused = self.socks[self.CAP - 1:]
        sim.wait_until(lambda: all(ended(sock) for sock in refused), "the connections beyond the cap closed")
        self.assertEqual([ended(sock) for sock in self.socks[:self.CAP - 1]], [False] * (self.CAP - 1))
        self.press_reaches(user, 1)
        warnings = self.warnings("WARNING:websocket_server:refused ", 1)
        self.assertLessEqual(len(warnings), time.monotonic() - started + 1, warnings)
        # Once connections end, new ones are taken again.
        self.close_socks()
        self.socks = []
        again = s.connect_editor("after the flood")
        self.assertEqual(again.received.snapshot()[:1], [sim.OPEN_SOCKET])
        self.assertEqual(s.finish(), 0, s.plugin.report())


class StreamDeckBoundTest(Flood):
    """Sixteen editors send 1 MiB images while the application reads nothing: the
    messages handled meanwhile (each logged as it is handled, with ZEV_DEBUG) fill
    the Stream Deck queue to its 32 MiB and one message, beyond what the kernel
    holds on the way; the rest wait, and nothing is lost."""
    EDITORS = 16
    SIZE = MIB
    EACH = 10

    def test_the_stream_deck_queue_is_bounded_over_all_editors(self):
        self.start(debug="1")
        s, user = self.s, self.s.editor
        s.app.stall()
        got = flood_stalled_application(self, self.EDITORS, self.SIZE, self.EACH,
                                        while_held=lambda: self.press_reaches(user, 1))
        queued = got["handled"] * got["command"] - got["kernel"]
        self.assertLessEqual(queued, BOUND + got["command"], got)
        self.assertEqual(got["images"], self.EDITORS * self.EACH, got)
        self.assertEqual(got["dropped"], 0, got)
        self.assertEqual(s.finish(), 0, s.plugin.report())


BOUND = 32 * MIB


def kernel_bytes(port):
    """Bytes the kernel holds on their way to the application's `port`."""
    total = 0
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            local, remote = (int(a.split(":")[1], 16) for a in fields[1:3])
            tx, rx = (int(q, 16) for q in fields[4].split(":"))
            total += (tx if remote == port else 0) + (rx if local == port else 0)
    return total


def flood_stalled_application(case, editors, size, each, while_held=None):
    """`editors` plain connections each send `each` images of `size` bytes while the
    application reads nothing. Once nothing moves (every editor held), it records the
    plugin's resident memory, the images handled so far (ZEV_DEBUG logs each) and
    what the kernel holds towards the application, calls `while_held`, and then, with
    the application reading again, counts the images that arrive and the editors
    dropped."""
    s = case.s
    baseline = s.plugin.rss_kib()
    socks = [raw_editor() for _ in range(editors)]
    case.socks += socks
    # One text for every image: the kernel's buffers take some of each editor's
    # messages even while the plugin reads nothing, so each sends several.
    text = image_message(size, "flood")
    frame = frame_header(len(text)) + text
    progress = [0] * editors

    def send(e):
        try:
            for i in range(each):
                socks[e].sendall(frame)
                progress[e] = i + 1
        except OSError:
            pass  # dropped
    threads = [threading.Thread(target=send, args=(e,), daemon=True) for e in range(editors)]
    mark = s.mark()
    for t in threads:
        t.start()
    peak, last, still = 0, None, 0
    deadline = time.monotonic() + sim.TIMEOUT
    while still < 20 and time.monotonic() < deadline:  # two seconds without change: all held
        time.sleep(0.1)
        rss = s.plugin.rss_kib()
        peak = max(peak, rss)
        now = (tuple(progress), rss // 1024)
        still = still + 1 if now == last else 0
        last = now
    prefix = 'DEBUG:root:{"event": "setImage"'
    with open(s.log_path(), "rb") as f:
        handled = sum(line.startswith(prefix.encode()) for line in f)
    got = {"baseline MiB": baseline / 1024, "peak MiB": peak / 1024,
           "held MiB": s.plugin.rss_kib() / 1024, "handled": handled,
           "kernel": kernel_bytes(s.app.port), "read": sum(progress)}
    got["command"] = len(command("setImage", "img-key", {"image": json.loads(text)["payload"]["image"]}))
    if while_held:
        while_held()
    s.app.unstall()
    for t in threads:
        t.join(sim.TIMEOUT)

    def images(items):
        return sum(m.startswith('{"event": "setImage"') for m in items[mark:])
    # Every image sent whole by an editor still connected, once the sends have ended.
    kept = [e for e in range(editors) if not ended(socks[e])]
    s.app.received.wait_for(lambda items: images(items) >= sum(progress[e] for e in kept),
                            "the images", extra=s.plugin.report)
    s.sd_sync()
    got["images"] = images(s.app.received.snapshot())
    got["dropped"] = editors - len(kept)
    return got


if __name__ == "__main__":
    unittest.main()
