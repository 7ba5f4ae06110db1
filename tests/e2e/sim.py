"""Simulated peers of the plugin process, for the end-to-end tests and the demo.

The Stream Deck application side is a WebSocket server on a free loopback
port that launches the plugin executable with the command line the real
application passes and records every text the plugin sends, byte for byte.
The editor side is a WebSocket client of 127.0.0.1:2245 that records every
message and sends editor messages. Both are built on Python's websockets
package (asyncio), a different implementation from the plugin's own, and run
on one event loop in a background thread so that tests stay plain,
synchronous code: every wait is on a condition with a deadline.

Run with Debian's /usr/bin/python3, which carries python3-websockets.
"""

import asyncio
import hashlib
import hmac
import json
import os
import pathlib
import socket
import subprocess
import tempfile
import threading
import time
import uuid as uuidlib

import websockets

REPO = pathlib.Path(__file__).resolve().parents[2]
EDITOR_HOST = "127.0.0.1"
EDITOR_PORT = 2245
EDITOR_URL = "ws://127.0.0.1:2245"
BASE = "com.velmora.tessaline"
KINDS = ("invoke-method", "set-field-property", "play-mode", "pause-mode",
         "execute-menu", "dial-invoke", "scripted")

# Sanitizer builds run several times slower; every deadline scales with this.
TIMEOUT = float(os.environ.get("TESSALINE_E2E_TIMEOUT", "30"))

SANITIZER_MARKERS = (
    "WARNING: ThreadSanitizer",
    "ERROR: AddressSanitizer",
    "ERROR: LeakSanitizer",
    "runtime error:",
    "SUMMARY: UndefinedBehaviorSanitizer",
)

# What a current Stream Deck application passes after -info; the plugin
# stores it and never reads it.
DEFAULT_INFO = json.dumps({
    "application": {"font": ".AppleSystemUIFont", "language": "en",
                    "platform": "windows", "platformVersion": "10.0.22631",
                    "version": "6.9.0.21041"},
    "colors": {"buttonPressedBackgroundColor": "#303030FF",
               "buttonPressedBorderColor": "#646464FF",
               "buttonPressedTextColor": "#969696FF",
               "disabledColor": "#F7821B59", "highlightColor": "#F7821BFF",
               "mouseDownColor": "#CF6304FF"},
    "devicePixelRatio": 2,
    "devices": [{"id": "7C8AE8BF3A57D9B4C6D8D1E2F3A4B5C6",
                 "name": "Stream Deck +", "size": {"columns": 4, "rows": 2},
                 "type": 7}],
    "plugin": {"uuid": BASE, "version": "0.1.0.0"},
})


def plugin_path():
    """The executable under test: $TESSALINE_PLUGIN (set by ctest), else build/."""
    return os.environ.get("TESSALINE_PLUGIN") or str(REPO / "build" / "tessaline-plugin")


def action_id(kind):
    return BASE + "." + kind


def dumps(value):
    """The text the plugin must write for `value`: Python's json defaults are
    exactly the plugin's JSON form."""
    return json.dumps(value)


def editor_message(action, context=None, settings=None, state=0):
    return dumps({"action": action, "context": context, "settings": settings, "state": state})


OPEN_SOCKET = editor_message("open-socket")

_ABSENT = object()


def command(event, context, payload=_ABSENT):
    """A Stream Deck command as the plugin must write it."""
    obj = {"event": event, "context": context}
    if payload is not _ABSENT:
        obj["payload"] = payload
    return dumps(obj)


def action_event(event, context, kind=None, settings=_ABSENT, state=_ABSENT,
                 ticks=_ABSENT, pressed=_ABSENT, payload=_ABSENT, action=None,
                 controller="Keypad", row=0, column=0):
    """A Stream Deck action event in the shape current applications send."""
    obj = {"action": action if action is not None else action_id(kind or "scripted"),
           "event": event, "context": context,
           "device": "7C8AE8BF3A57D9B4C6D8D1E2F3A4B5C6"}
    if payload is _ABSENT:
        payload = {}
        if settings is not _ABSENT:
            payload["settings"] = settings
        payload["coordinates"] = {"column": column, "row": row}
        payload["controller"] = controller
        payload["isInMultiAction"] = False
        if state is not _ABSENT:
            payload["state"] = state
        if ticks is not _ABSENT:
            payload["ticks"] = ticks
        if pressed is not _ABSENT:
            payload["pressed"] = pressed
    if payload is not None:  # None: no "payload" member at all
        obj["payload"] = payload
    return obj


def editor_event(event, payload=_ABSENT, context=_ABSENT):
    obj = {"event": event}
    if context is not _ABSENT:
        obj["context"] = context
    if payload is not _ABSENT:
        obj["payload"] = payload
    return obj


def prove_plugin(file):
    """The editor package's request for the proof over `file` of the user folder."""
    return editor_event("provePlugin", {"file": file})


def proof_answer(file_bytes, file, client, server, label="tessaline-proof-1"):
    """HMAC-SHA-256 keyed by the file's bytes over the label, the file's name and
    both ends of the connection ("127.0.0.1:<port>"), in lower-case hex."""
    text = "\n".join((label, file, client, server)).encode()
    return hmac.new(file_bytes, text, hashlib.sha256).hexdigest()


def plugin_proof(file, answer):
    """The plugin's answer to prove_plugin, as the asking editor alone receives it."""
    return editor_message("plugin-proof", None, {"file": file, "answer": answer})


def inspector_event(event, context, kind="scripted"):
    """"propertyInspectorDidAppear" or "propertyInspectorDidDisappear"."""
    return {"action": action_id(kind), "event": event, "context": context,
            "device": "7C8AE8BF3A57D9B4C6D8D1E2F3A4B5C6"}


def send_to_plugin(context, payload, kind="scripted"):
    """What the application passes on from a property inspector."""
    return {"action": action_id(kind), "event": "sendToPlugin", "context": context,
            "payload": payload}


def to_inspector(context, payload, kind="scripted"):
    """A "sendToPropertyInspector" command as the plugin must write it."""
    return dumps({"action": action_id(kind), "event": "sendToPropertyInspector",
                  "context": context, "payload": payload})


# --------------------------------------------------------------------------
# Event loop and recording

class Loop:
    """An asyncio loop running in a daemon thread; `run` waits for a coroutine."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._main, name="sim-loop", daemon=True)
        self._thread.start()

    def _main(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_forever()

    def run(self, coro, timeout=None):
        future = asyncio.run_coroutine_threadsafe(coro, self.loop)
        return future.result(TIMEOUT if timeout is None else timeout)

    def call(self, fn, *args):
        self.loop.call_soon_threadsafe(fn, *args)


_loop = None
_loop_lock = threading.Lock()


def shared_loop():
    global _loop
    with _loop_lock:
        if _loop is None:
            _loop = Loop()
        return _loop


class Recorder:
    """Items that arrive on another thread, kept in arrival order."""

    def __init__(self, name):
        self.name = name
        self._items = []
        self._cond = threading.Condition()
        # Called on every wake-up of a wait: a text ends the wait at once
        # (the plugin died, so what is awaited can never come).
        self.abort_check = None

    def append(self, item):
        with self._cond:
            self._items.append(item)
            self._cond.notify_all()

    def notify(self):
        with self._cond:
            self._cond.notify_all()

    def snapshot(self):
        with self._cond:
            return list(self._items)

    def __len__(self):
        with self._cond:
            return len(self._items)

    def since(self, mark):
        with self._cond:
            return list(self._items[mark:])

    def wait_for(self, predicate, what, timeout=None, extra=None):
        """Waits until predicate(items) gives a true value and returns it.
        `extra` is a callable whose text is added to a time-out report."""
        timeout = TIMEOUT if timeout is None else timeout
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                result = predicate(self._items)
                if result:
                    return result
                stop = self.abort_check() if self.abort_check is not None else None
                if stop:
                    raise AssertionError(f"{self.name}: no {what}: {stop}")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    shown = "\n".join("  " + _short(i) for i in self._items[-25:])
                    report = (f"{self.name}: no {what} within {timeout:.0f} s; "
                              f"last of {len(self._items)} recorded:\n{shown}")
                    if extra is not None:
                        report += "\n" + extra()
                    raise AssertionError(report)
                self._cond.wait(min(remaining, 0.5))

    def wait_text(self, text, start=0, timeout=None, extra=None):
        """Waits for an item equal to `text` at index >= start; returns its index."""
        def found(items):
            for i in range(start, len(items)):
                if items[i] == text:
                    return i + 1
            return 0
        return self.wait_for(found, repr(_short(text)), timeout, extra) - 1


def _short(item, limit=300):
    text = item if isinstance(item, str) else repr(item)
    return text if len(text) <= limit else text[:limit] + f"... ({len(text)} chars)"


def wait_until(predicate, what, timeout=None, interval=0.01):
    """Polls a condition that no recorder signals (a port, a file) until a deadline."""
    timeout = TIMEOUT if timeout is None else timeout
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise AssertionError(f"no {what} within {timeout:.0f} s")
        time.sleep(interval)


# --------------------------------------------------------------------------
# The Stream Deck application

class _Peer:
    """Sending on one connection `_ws` from the test's thread, through the
    shared event loop `loop`."""

    def send(self, message):
        """Sends one message: a dict/list (written as JSON) or a raw text."""
        text = message if isinstance(message, str) else dumps(message)
        self.loop.run(self._ws.send(text))

    def send_many(self, messages):
        texts = [m if isinstance(m, str) else dumps(m) for m in messages]

        async def send_all():
            for t in texts:
                await self._ws.send(t)
        self.loop.run(send_all())

    def ping(self):
        async def ping():
            await self._ws.ping()
        self.loop.run(ping())

    def send_in_background(self, messages):
        """Starts sending `messages` without waiting for them to leave (a peer
        held back by TCP simply stops); returns a Sending."""
        texts = [m if isinstance(m, str) else dumps(m) for m in messages]
        sending = Sending(len(texts))

        async def send_all():
            for t in texts:
                await self._ws.send(t)
                sending.sent += 1
                sending.last_progress = time.monotonic()
        sending.future = asyncio.run_coroutine_threadsafe(send_all(), self.loop.loop)
        return sending


class Sending:
    """Progress of a background send: `sent` of `total` handed to the socket."""

    def __init__(self, total):
        self.total = total
        self.sent = 0
        self.last_progress = time.monotonic()
        self.future = None

    def done(self):
        return self.future.done()

    def stalled_for(self, seconds):
        return not self.done() and time.monotonic() - self.last_progress >= seconds


class StreamDeckApp(_Peer):
    """The application's WebSocket server. It expects exactly one plugin
    connection; `received` holds every text that connection sends."""

    def __init__(self, loop=None):
        self.loop = loop or shared_loop()
        self.received = Recorder("Stream Deck application")
        self.connected = threading.Event()
        self.disconnected = threading.Event()
        self.close_code = None
        self.extra_connections = 0
        self.on_receive = None
        self.on_connect = []   # texts sent the moment the plugin connects

        self._ws = None
        self.loop.run(self._listen())

    async def _listen(self):
        self._server = await websockets.serve(
            self._handler, "127.0.0.1", 0, ping_interval=None, max_size=None,
            compression=None, close_timeout=5)
        self.port = self._server.sockets[0].getsockname()[1]

    async def _handler(self, ws, path=None):
        if self._ws is not None:
            self.extra_connections += 1
            await ws.close(1008, "one plugin connection only")
            return
        self._ws = ws
        for text in self.on_connect:
            await ws.send(text)
        self.connected.set()
        self.received.notify()
        try:
            async for message in ws:
                if self.on_receive is not None:
                    self.on_receive(message)
                self.received.append(message)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.close_code = ws.close_code
            self.disconnected.set()
            self.received.notify()

    def wait_connected(self, timeout=None, extra=None):
        self.received.wait_for(lambda _: self.connected.is_set(), "plugin connection",
                               timeout, extra)

    def registration(self, timeout=None, extra=None):
        return self.received.wait_for(lambda items: items[:1], "registration message",
                                      timeout, extra)[0]

    def close(self, code=1000):
        """Closes the connection in order, with a close frame."""
        self.loop.run(self._ws.close(code))

    def stall(self):
        """Stops reading what the plugin sends (TCP then holds it back)."""
        self.loop.call(self._ws.transport.pause_reading)

    def unstall(self):
        self.loop.call(self._ws.transport.resume_reading)

    def drop(self):
        """Ends the connection without a close frame."""
        self.loop.call(self._ws.transport.abort)

    def stop(self):
        async def stop():
            self._server.close()
            if self._ws is not None and not self._ws.closed:
                self._ws.transport.abort()
            await self._server.wait_closed()
        try:
            self.loop.run(stop(), timeout=10)
        except Exception:  # a server that failed to stop leaks a port, no more
            pass


# --------------------------------------------------------------------------
# The editor extension

class Editor(_Peer):
    """An editor extension connected to port 2245. Connecting waits (with a
    deadline) until the endpoint accepts, since the plugin starts it
    asynchronously."""

    def __init__(self, loop=None, timeout=None, name="editor", on_receive=None):
        self.loop = loop or shared_loop()
        self.name = name
        self.received = Recorder(name)
        self.closed = threading.Event()
        self.close_code = None
        self.on_receive = on_receive
        timeout = TIMEOUT if timeout is None else timeout
        self.loop.run(self._connect(timeout), timeout + 5)

    async def _connect(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                # No Origin header: editor extensions are native clients.
                self._ws = await websockets.connect(
                    EDITOR_URL, ping_interval=None, max_size=None, compression=None,
                    open_timeout=timeout, close_timeout=5)
                break
            except (OSError, asyncio.TimeoutError):
                if time.monotonic() >= deadline:
                    raise
                await asyncio.sleep(0.02)
        self.local_port = self._ws.local_address[1]
        self._reader = asyncio.ensure_future(self._read())

    async def _read(self):
        try:
            async for message in self._ws:
                if self.on_receive is not None:
                    self.on_receive(message)
                self.received.append(message)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.close_code = self._ws.close_code
            self.closed.set()
            self.received.notify()

    def wait_closed(self, timeout=None):
        """Waits until the plugin has ended the connection; returns the close
        code (1006 when it ended without a close frame)."""
        self.received.wait_for(lambda _: self.closed.is_set(), "end of connection", timeout)
        return self.close_code

    def close(self):
        async def close():
            await self._ws.close()
            await self._reader
        try:
            self.loop.run(close(), timeout=10)
        except Exception:  # the plugin may already be gone
            self.abort()

    def abort(self):
        self.loop.call(self._ws.transport.abort)


def raw_handshake(headers=(), host=EDITOR_HOST, port=EDITOR_PORT, timeout=None, rcvbuf=None):
    """Opens a plain TCP connection and sends a WebSocket opening handshake
    with the extra `headers`; returns (socket, status line, response head)."""
    timeout = TIMEOUT if timeout is None else timeout
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf is not None:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.settimeout(timeout)
    sock.connect((host, port))
    request = ("GET / HTTP/1.1\r\n"
               f"Host: {host}:{port}\r\n"
               "Upgrade: websocket\r\n"
               "Connection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n"
               + "".join(f"{k}: {v}\r\n" for k, v in headers)
               + "\r\n")
    sock.sendall(request.encode("ascii"))
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(1)
        if not chunk:
            break
        head += chunk
    text = head.decode("latin-1")
    return sock, text.split("\r\n", 1)[0], text


def wait_port_free(port=EDITOR_PORT, timeout=None):
    """Waits until nothing listens on the loopback port any more."""
    def free():
        with socket.socket() as s:
            try:
                s.connect(("127.0.0.1", port))
            except OSError:
                return True
        return False
    wait_until(free, f"free port {port}", timeout)


# --------------------------------------------------------------------------
# The plugin process

class PluginProcess:
    """The plugin executable, started as the application starts it, with its
    standard error captured line by line."""

    def __init__(self, argv, cwd, env, nofile=None):
        self.argv = argv
        self.cwd = cwd

        def limit():
            import resource
            resource.setrlimit(resource.RLIMIT_NOFILE, nofile)
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limit if nofile else None)
        self.stderr = Recorder("plugin standard error")
        self.stdout = Recorder("plugin standard output")
        self._readers = [
            threading.Thread(target=self._pump, args=(self.proc.stderr, self.stderr), daemon=True),
            threading.Thread(target=self._pump, args=(self.proc.stdout, self.stdout), daemon=True),
        ]
        for t in self._readers:
            t.start()
        self._watched = []
        self._exit_time = None
        self.watch(self.stderr)
        threading.Thread(target=self._watch, daemon=True).start()

    def watch(self, recorder):
        """Makes waits on `recorder` end as soon as the plugin has exited."""
        recorder.abort_check = self._ended
        self._watched.append(recorder)

    # What the plugin sent before it ended can still be arriving (a close
    # seen by the peer, the last lines of standard error) for a moment.
    GRACE = 2.0

    def _ended(self):
        if self._exit_time is None or time.monotonic() - self._exit_time < self.GRACE:
            return None
        return f"the plugin exited with status {self.proc.returncode}\n" + self.report()

    def _watch(self):
        self.proc.wait()
        for t in self._readers:
            t.join(5)
        self._exit_time = time.monotonic()
        for r in list(self._watched):
            r.notify()

    @staticmethod
    def _pump(stream, recorder):
        for line in iter(stream.readline, b""):
            recorder.append(line.decode("utf-8", "replace").rstrip("\n"))
        stream.close()

    def running(self):
        return self.proc.poll() is None

    def status_field(self, name):
        """A field of /proc/<pid>/status as its first number (VmRSS in KiB, Threads)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        raise AssertionError(f"no {name} in /proc/{self.proc.pid}/status")

    def rss_kib(self):
        return self.status_field("VmRSS")

    def sanitized(self):
        """Whether the plugin runs with a sanitizer's runtime, whose shadow memory
        and quarantine make its resident memory say nothing about the plugin's own."""
        with open(f"/proc/{self.proc.pid}/maps") as f:
            return any("libtsan" in l or "libasan" in l for l in f)

    def wait_exit(self, timeout=None):
        """Waits for the process to end; returns its exit status."""
        timeout = TIMEOUT if timeout is None else timeout
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"plugin still running after {timeout:.0f} s\n" + self.report())
        for t in self._readers:
            t.join(timeout)
        return status

    def kill(self):
        if self.running():
            self.proc.kill()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass

    def stderr_lines(self):
        return self.stderr.snapshot()

    def sanitizer_report(self):
        """The first sanitizer report on standard error, its stack frames cut
        down to the project's own (all of them with TESSALINE_E2E_FULL_REPORT=1)."""
        lines = self.stderr.snapshot()
        for i, line in enumerate(lines):
            if any(m in line for m in SANITIZER_MARKERS):
                report = lines[max(0, i - 1):]
                if os.environ.get("TESSALINE_E2E_FULL_REPORT"):
                    return "\n".join(report)
                ours = (str(REPO / "src"), str(REPO / "app"))
                kept = [l for l in report
                        if not l.lstrip().startswith("#") or any(o in l for o in ours)]
                return "\n".join(kept[:150])
        return None

    def check_clean(self):
        if self.sanitizer_report():
            raise AssertionError(self.report())

    def report(self):
        lines = self.stderr.snapshot()
        sanitizer = self.sanitizer_report()
        if sanitizer:
            if getattr(self, "_report_shown", False):
                return "the plugin's sanitizer report is shown with an earlier failure"
            self._report_shown = True
            shown = "\n".join("  " + l for l in sanitizer.splitlines())
            return f"plugin argv: {self.argv[:1]}\nSANITIZER REPORT on the plugin's standard error:\n{shown}"
        tail = "\n".join("  " + l for l in lines[-60:])
        return f"plugin argv: {self.argv}\nplugin standard error ({len(lines)} lines):\n{tail}"


def launch(port, uuid=None, register_event="registerPlugin", info=DEFAULT_INFO,
           cwd=None, debug=None, argv=None, extra=(), nofile=None, env=None):
    """Starts the plugin with the nine-item command line of the application.
    `debug` None leaves ZEV_DEBUG unset; a text sets it. `argv` replaces the
    items after the program path. `nofile` (soft, hard) sets the plugin's
    limit on open descriptors. `env` adds variables to its environment."""
    exe = plugin_path()
    if argv is None:
        argv = ["-port", str(port), "-pluginUUID", new_uuid() if uuid is None else uuid,
                "-registerEvent", register_event, "-info", info, *extra]
    extra_env, env = env, dict(os.environ)
    env.pop("ZEV_DEBUG", None)
    if debug is not None:
        env["ZEV_DEBUG"] = debug
    env.update(extra_env or {})
    return PluginProcess([exe, *argv], cwd or tempfile.mkdtemp(prefix="tessaline-"), env,
                         nofile=nofile)


def new_uuid():
    return uuidlib.uuid4().hex.upper()


# --------------------------------------------------------------------------
# A whole session: application, plugin and editors

SYNC_GROUP = "sim-sync"
ESYNC_CONTEXT = "sim-esync"


class Session:
    """One run of the plugin against the simulated application, with editors
    connected on demand. Offers barriers that prove what did not arrive:
    `sd_sync` returns once every command caused by the events sent so far has
    arrived (the plugin handles events in order and sends each command before
    handling the next event), `editor_sync` does the same for one editor's
    messages, and `editor_messages` also flushes what the events sent to an
    editor."""

    def __init__(self, debug=None, editor=True, cwd=None, uuid=None,
                 register_event="registerPlugin", nofile=None, env=None):
        self.loop = shared_loop()
        self.cwd = cwd or tempfile.mkdtemp(prefix="tessaline-e2e-")
        self.uuid = new_uuid() if uuid is None else uuid
        self.app = StreamDeckApp(self.loop)
        self.plugin = launch(self.app.port, uuid=self.uuid, register_event=register_event,
                             cwd=self.cwd, debug=debug, nofile=nofile, env=env)
        self.plugin.watch(self.app.received)
        self.editors = []
        self._sync_n = 0
        self._esync_n = 0
        try:
            self.app.wait_connected(extra=self.plugin.report)
            self.registration = self.app.registration(extra=self.plugin.report)
            self.app.send(action_event("willAppear", ESYNC_CONTEXT, "scripted",
                                       settings={"id": ESYNC_CONTEXT, "group-id": SYNC_GROUP}))
            self.sd_sync()
            self.editor = self.connect_editor() if editor else None
        except BaseException:
            self.kill()
            raise

    # ---- editors

    def connect_editor(self, name=None):
        """Connects one more editor and waits for its greeting."""
        e = Editor(self.loop, name=name or f"editor {len(self.editors) + 1}")
        self.plugin.watch(e.received)
        self.editors.append(e)
        first = e.received.wait_for(lambda items: items[:1], "greeting",
                                    extra=self.plugin.report)[0]
        if first != OPEN_SOCKET:
            raise AssertionError(f"editor greeting: expected {OPEN_SOCKET!r}, got {first!r}")
        return e

    # ---- barriers

    def mark(self):
        return len(self.app.received)

    def sd_sync(self):
        self._sync_n += 1
        ctx = f"sim-sync-{self._sync_n}"
        settings = {"id": ctx, "group-id": SYNC_GROUP, "value": ctx}
        start = len(self.app.received)
        self.app.send_many([
            action_event("willAppear", ctx, "scripted", settings=settings),
            action_event("willDisappear", ctx, "scripted", settings=settings),
        ])
        self.app.received.wait_text(command("setFeedback", ctx, {"value": ctx}), start,
                                    extra=self.plugin.report)

    def editor_sync(self, editor=None):
        editor = editor or self.editor
        self._esync_n += 1
        start = len(self.app.received)
        editor.send(editor_event("setState", {"state": self._esync_n}, context=ESYNC_CONTEXT))
        self.app.received.wait_text(command("setState", ESYNC_CONTEXT, {"state": self._esync_n}),
                                    start, extra=self.plugin.report)

    def commands(self, mark, sync="sd", editor=None):
        """The commands received since `mark`, without those of the barriers,
        once everything sent before has been handled (`sync` "sd" for events,
        "editor" for the messages of `editor`)."""
        if sync == "sd":
            self.sd_sync()
        elif sync == "editor":
            self.editor_sync(editor)
        return [c for c in self.app.received.since(mark) if not _is_barrier(c)]

    def editor_messages(self, editor, mark):
        """What `editor` received since `mark`, without greetings and device
        lists, once everything the events sent so far caused has arrived."""
        self.sd_sync()
        start = len(editor.received)
        editor.send(editor_event("getDevices"))

        def arrived(items):
            return any(_editor_action(m) == "connected-devices" for m in items[start:])
        editor.received.wait_for(arrived, "device list", extra=self.plugin.report)
        return [m for m in editor.received.since(mark)
                if _editor_action(m) not in ("connected-devices", "open-socket")]

    # ---- end

    def log_path(self):
        return pathlib.Path(self.cwd) / "zev_debug.log"

    def log_lines(self):
        return self.log_path().read_text("utf-8", "replace").splitlines()

    def finish(self, how="close"):
        """Ends the session as the application does and returns the plugin's
        exit status; fails on a sanitizer report."""
        try:
            if not self.plugin.running():
                self.plugin.wait_exit()
                self.plugin.check_clean()
            for e in self.editors:
                if not e.closed.is_set():
                    e.close()
            if how == "close":
                self.app.close()
            else:
                self.app.drop()
            status = self.plugin.wait_exit()
            self.plugin.check_clean()
            return status
        finally:
            self.kill()

    def kill(self):
        self.plugin.kill()
        for e in self.editors:
            if not e.closed.is_set():
                e.abort()
        self.app.stop()


def _editor_action(text):
    try:
        obj = json.loads(text)
    except (ValueError, TypeError):
        return None
    return obj.get("action") if isinstance(obj, dict) else None


def _is_barrier(text):
    try:
        obj = json.loads(text)
    except (ValueError, TypeError):
        return False
    if not isinstance(obj, dict):
        return False
    ctx = obj.get("context")
    return isinstance(ctx, str) and (ctx.startswith("sim-sync-") or ctx == ESYNC_CONTEXT)
