"""Peers of the plugin process for the Windows tests: a stand-in for the Stream
Deck application (a WebSocket server that the plugin connects to), an editor
(a WebSocket client of the plugin's port 2245), and the plugin itself, started
under Wine when it is a Windows executable.

Everything here is asyncio (websockets 10.4 has no synchronous client), and
every wait is for a condition with a deadline.
"""

import asyncio
import json
import os
import socket
import tempfile
import time

import websockets

EDITOR_PORT = 2245
EDITOR_URL = "ws://127.0.0.1:%d" % EDITOR_PORT

# A Windows process under Wine takes a moment to start, the very first one
# (wineserver starting, the prefix loading) much longer.
START_DEADLINE = float(os.environ.get("TESSALINE_WINE_START_DEADLINE", "60"))
DEADLINE = float(os.environ.get("TESSALINE_WINE_DEADLINE", "20"))


def plugin_command(exe):
    """The command that runs `exe`: through Wine for a Windows executable."""
    if exe.lower().endswith(".exe"):
        return [os.environ.get("TESSALINE_WINE", "wine"), exe]
    return [exe]


def free_port():
    """A loopback port that nothing listens on (bound once and released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def registration_text(event, uuid):
    """The registration message exactly as the plugin must write it: ", " and
    ": " between items, everything outside ASCII as lower-case \\u escapes."""
    return json.dumps({"event": event, "uuid": uuid})


class StreamDeck:
    """The Stream Deck application's side: accepts one plugin connection and
    records every text it receives."""

    def __init__(self):
        self.received = asyncio.Queue()
        self.connection = None
        self._connected = asyncio.Event()
        self._done = None
        self._server = None
        self.port = None

    async def __aenter__(self):
        self._done = asyncio.get_running_loop().create_future()
        self._server = await websockets.serve(self._serve, "127.0.0.1", 0)
        self.port = self._server.sockets[0].getsockname()[1]
        return self

    async def __aexit__(self, *exc):
        if not self._done.done():
            self._done.set_result(None)
        self._server.close()
        await self._server.wait_closed()

    async def _serve(self, ws, path=None):
        if self.connection is not None:
            await ws.close(1008, "one plugin only")
            return
        self.connection = ws
        self._connected.set()
        try:
            async for message in ws:
                await self.received.put(message)
        except websockets.ConnectionClosed:
            pass
        await self._done

    async def wait_connected(self, deadline=START_DEADLINE):
        await asyncio.wait_for(self._connected.wait(), deadline)

    async def next_text(self, deadline=DEADLINE):
        return await asyncio.wait_for(self.received.get(), deadline)

    async def next_event(self, event, deadline=DEADLINE):
        """The next received command whose "event" is `event`, skipping others."""
        end = time.monotonic() + deadline
        while True:
            text = await self.next_text(max(0.01, end - time.monotonic()))
            message = json.loads(text)
            if message.get("event") == event:
                return text, message

    async def send(self, message):
        await self.connection.send(json.dumps(message))

    async def close(self):
        await self.connection.close()


class Editor:
    """One editor extension connected to the plugin's endpoint."""

    def __init__(self, ws):
        self.ws = ws

    @classmethod
    async def connect(cls, deadline=START_DEADLINE, **options):
        """Connects once the endpoint is listening (retrying refusals until the
        deadline: the editor thread starts without any signal to wait for)."""
        end = time.monotonic() + deadline
        while True:
            try:
                return cls(await websockets.connect(EDITOR_URL, open_timeout=DEADLINE, **options))
            except (ConnectionRefusedError, ConnectionResetError):
                if time.monotonic() > end:
                    raise
                await asyncio.sleep(0.05)

    async def next_text(self, deadline=DEADLINE):
        return await asyncio.wait_for(self.ws.recv(), deadline)

    async def next_message(self, deadline=DEADLINE):
        return json.loads(await self.next_text(deadline))

    async def send(self, message):
        await self.ws.send(json.dumps(message))

    async def close(self):
        await self.ws.close()


class Plugin:
    """The plugin process, started with the Stream Deck application's
    command line (or any other) in a working directory of its own."""

    def __init__(self, exe, args, debug=None, cwd=None):
        self.exe = exe
        self.args = args
        self.debug = debug
        self._tmp = None if cwd else tempfile.TemporaryDirectory(prefix="tessaline-wine-")
        self.cwd = cwd or self._tmp.name
        self.process = None
        self.stderr_lines = []
        self.stderr_bytes = b""
        self._stderr_task = None
        self._stderr_changed = asyncio.Condition()

    @staticmethod
    def streamdeck_args(port, uuid="plugin-uuid", event="registerPlugin", info="{}"):
        return ["-port", str(port), "-pluginUUID", uuid, "-registerEvent", event, "-info", info]

    async def start(self):
        env = dict(os.environ)
        env.pop("ZEV_DEBUG", None)
        if self.debug is not None:
            env["ZEV_DEBUG"] = self.debug
        # Wine turns the Unix command line into UTF-16 by the locale's charset.
        env["LC_ALL"] = "C.UTF-8"
        self.process = await asyncio.create_subprocess_exec(
            *plugin_command(self.exe), *self.args, cwd=self.cwd, env=env,
            stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL,
            stderr=asyncio.subprocess.PIPE)
        self._stderr_task = asyncio.create_task(self._read_stderr())
        return self

    async def _read_stderr(self):
        while True:
            line = await self.process.stderr.readline()
            if not line:
                break
            async with self._stderr_changed:
                self.stderr_bytes += line
                self.stderr_lines.append(line.decode("utf-8", "replace").rstrip("\r\n"))
                self._stderr_changed.notify_all()

    async def wait_stderr(self, predicate, deadline=DEADLINE):
        """Waits for a line of standard error for which `predicate` holds."""
        async def wait():
            async with self._stderr_changed:
                await self._stderr_changed.wait_for(lambda: any(predicate(l) for l in self.stderr_lines))
        await asyncio.wait_for(wait(), deadline)

    async def wait(self, deadline=DEADLINE):
        """The exit status, once the process has ended and its stderr is read."""
        status = await asyncio.wait_for(self.process.wait(), deadline)
        await self._finish_stderr()
        return status

    async def _finish_stderr(self):
        # Under Wine a helper process (wineserver, a service) started by this
        # one may inherit its stderr and keep the pipe open after it exits;
        # what the plugin wrote is in the pipe by then, so a short grace is
        # enough before giving up on the end of the stream.
        try:
            await asyncio.wait_for(asyncio.shield(self._stderr_task), 2)
        except asyncio.TimeoutError:
            self._stderr_task.cancel()
            try:
                await self._stderr_task
            except asyncio.CancelledError:
                pass

    async def stop(self):
        """Ends a process that a failed test left running, and cleans up."""
        if self.process is not None and self.process.returncode is None:
            self.process.kill()
            await self.process.wait()
        if self._stderr_task is not None and not self._stderr_task.done():
            await self._finish_stderr()
        if self._tmp is not None:
            self._tmp.cleanup()

    def log_path(self):
        return os.path.join(self.cwd, "zev_debug.log")

    def log_lines(self):
        with open(self.log_path(), encoding="utf-8", newline="") as f:
            return [line.rstrip("\r\n") for line in f]
