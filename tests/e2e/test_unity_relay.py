"""The relay the connection-bound proof stops, with the package in the Unity
stand-in and the real plugin. A squatter holds 127.0.0.1:2245 when the editor
connects and receives its provePlugin; it then gives up the port (keeping the
editor's connection), the real plugin takes it, and the squatter asks the
plugin on connections of its own, from 127.0.0.1 and from 127.0.0.2, also with
the old verifyPlugin, and forwards every answer it gets, and the answer the
editor accepted on its previous connection. None of them may verify it: a press
sent after them is ignored, and one sent after the answer for this very
connection (which only the test, able to read the folder, can compute) runs.
Meanwhile a second squatter on [::1]:2245 must never see the editor at all."""

import asyncio
import json
import socket

import websockets

import sim
from test_unity_package import UserFolders
from unity_host import UnityHost

import unittest

TRIALS = int(__import__("os").environ.get("RELAY_TRIALS", "20"))


def press(context):
    return json.dumps({"action": "scripted", "context": context,
                       "settings": {"handler": "record"}, "state": 0})


def ran(context):
    return f"ProjectTools: record scripted {context} state 0 handler record"


def end_text(address):
    return f"{address[0]}:{address[1]}"


class Squatter:
    """A WebSocket server on host:2245 that keeps every connection it accepts,
    with the first message on it, until released."""

    def __init__(self, loop, host):
        self.loop = loop
        self.held = sim.Recorder(f"squatter on {host}")

        async def serve(ws, path=None):
            first = await ws.recv()
            done = asyncio.get_running_loop().create_future()
            self.held.append((ws, first, done))
            try:
                await done
            finally:
                await ws.close()

        async def start():
            return await websockets.serve(serve, host, sim.EDITOR_PORT, ping_interval=None)
        self.server = loop.run(start())

    def give_up_port(self):
        """Stops listening; the connections held stay (asyncio's server, not websockets')."""
        async def close():
            # Not wait_closed: that waits for the held connections too.
            self.server.server.close()
        self.loop.run(close())

    def send(self, ws, texts):
        async def send_all():
            for t in texts:
                await ws.send(t)
        self.loop.run(send_all())

    def release_all(self):
        for _, _, done in self.held.snapshot():
            if not done.done():
                self.loop.call(done.set_result, None)

    def stop(self):
        self.release_all()

        async def stop():
            self.server.close()
            await self.server.wait_closed()
        self.loop.run(stop())


async def ask_plugin(request, source, old_first):
    """What the real plugin answers a connection from `source` (the first message
    after its greeting); the old request first when `old_first`."""
    async with websockets.connect(sim.EDITOR_URL, local_addr=(source, 0), ping_interval=None,
                                  max_size=None, compression=None) as ws:
        greeting = await ws.recv()
        assert '"open-socket"' in greeting, greeting
        if old_first:
            await ws.send(json.dumps({"event": "verifyPlugin", "context": None,
                                      "payload": request["payload"]}))
        await ws.send(json.dumps(request))
        return await asyncio.wait_for(ws.recv(), sim.TIMEOUT)


class RelayThroughTheRealPlugin(unittest.TestCase):
    def setUp(self):
        self.folders = UserFolders()
        self.addCleanup(self.folders.remove)
        self.loop = sim.shared_loop()
        try:
            self.ipv6 = Squatter(self.loop, "::1")
            self.addCleanup(self.ipv6.stop)
        except OSError:
            self.ipv6 = None  # no IPv6 loopback here: nothing can listen there either
        self.squatter = Squatter(self.loop, "127.0.0.1")
        # Whichever squatter listens at the end: each trial makes a new one, and the
        # last must not hold the port for the tests that run after these.
        self.addCleanup(lambda: self.squatter.stop())
        self.host = UnityHost(self.folders.env())
        self.addCleanup(self.host.kill)

    def test_no_relay_replay_or_old_answer_verifies_the_editor(self):
        folder = self.folders.state / "tessaline"
        accepted = None  # the plugin-proof the editor accepted on its previous connection
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                (ws, first, _) = self.squatter.held.wait_for(
                    lambda items: items[:1], f"editor connection {trial}",
                    extra=self.host.report)[0]
                request = json.loads(first)
                self.assertEqual(request["event"], "provePlugin")
                name = request["payload"]["file"]
                self.squatter.give_up_port()
                plugin = self.folders.start_session()
                try:
                    relayed = [self.loop.run(ask_plugin(request, source, old_first=(source == "127.0.0.1")))
                               for source in ("127.0.0.1", "127.0.0.2")]
                    for answer in relayed:
                        self.assertEqual(json.loads(answer)["action"], "plugin-proof", answer)
                    # Only a reader of the folder can make this one: the answer for
                    # the editor's own connection, as the plugin would have sent it.
                    own = sim.plugin_proof(name, sim.proof_answer(
                        (folder / name).read_bytes(), name, end_text(ws.remote_address),
                        end_text(ws.local_address)))
                    mark = self.host.mark()
                    forged = relayed + ([accepted] if accepted else [])
                    self.squatter.send(ws, forged + [press(f"relayed-{trial}"), own, press(f"proved-{trial}")])
                    self.host.wait_log(ran(f"proved-{trial}"), mark)
                    self.assertNotIn(ran(f"relayed-{trial}"), self.host.logs(mark))
                    accepted = own
                    self.assertEqual(list(folder.iterdir()), [], "the proof file is gone")
                finally:
                    plugin.kill()
                self.squatter.stop()
                self.squatter = Squatter(self.loop, "127.0.0.1")
        if self.ipv6 is not None:
            self.assertEqual(len(self.ipv6.held), 0, "the editor dialled [::1]:2245")


if __name__ == "__main__":
    unittest.main()
