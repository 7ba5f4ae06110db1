"""provePlugin through the real plugin: the editor package proves that the
server on the editor port is this user's plugin by naming a file it has just
written into its private user folder; the answer is an HMAC keyed by the
file's bytes and bound to the asking connection's two ends, and goes to that
connection alone, so another process relaying the question through a
connection of its own gets an answer that is no good for the editor."""

import json
import os
import pathlib
import secrets
import shutil
import socket
import tempfile

import base
import sim

DROPPED = "WARNING:root:provePlugin dropped: "
SERVER = f"127.0.0.1:{sim.EDITOR_PORT}"
TRIALS = 20


def client_end(editor):
    return f"127.0.0.1:{editor.local_port}"


class ProvePlugin(base.SessionCase):
    @classmethod
    def setUpClass(cls):
        # The plugin builds its folder from XDG_STATE_HOME on this desktop.
        cls.state_home = pathlib.Path(tempfile.mkdtemp(prefix="tessaline-state-"))
        cls.folder = cls.state_home / "tessaline"
        cls.folder.mkdir(mode=0o700)
        cls.saved = os.environ.get("XDG_STATE_HOME")
        os.environ["XDG_STATE_HOME"] = str(cls.state_home)
        try:
            super().setUpClass()
        finally:
            if cls.saved is None:
                os.environ.pop("XDG_STATE_HOME")
            else:
                os.environ["XDG_STATE_HOME"] = cls.saved

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            shutil.rmtree(cls.state_home, ignore_errors=True)

    def proof(self, name=None, nonce=None):
        name = name or secrets.token_hex(16)
        nonce = secrets.token_hex(16) if nonce is None else nonce
        path = self.folder / name
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(nonce)
        self.addCleanup(path.unlink, missing_ok=True)
        return name, nonce

    def expected(self, editor, name, nonce):
        answer = sim.proof_answer(nonce.encode(), name, client_end(editor), SERVER)
        return sim.plugin_proof(name, answer)

    def answer_to(self, editor, name):
        """Asks on `editor`'s connection and returns the plugin-proof it gets."""
        mark = self.editor_mark(editor)
        editor.send(sim.prove_plugin(name))
        got = editor.received.wait_for(
            lambda items: [m for m in items[mark:] if '"plugin-proof"' in m], "plugin-proof",
            extra=self.s.plugin.report)
        return got[0]

    def dropped_records(self):
        return [l for l in self.s.plugin.stderr.snapshot() if l.startswith(DROPPED)]

    def test_only_the_asker_hears_an_answer_bound_to_its_connection(self):
        second = self.s.connect_editor()
        self.addCleanup(second.close)
        name, nonce = self.proof(name=secrets.token_hex(16).upper())
        mark = self.editor_mark(second)
        self.assertEqual(self.answer_to(self.s.editor, name),
                         self.expected(self.s.editor, name, nonce))
        self.assertEqual(self.editor_got(mark, second), [])

    def test_a_relay_or_a_replay_never_carries_the_editors_answer(self):
        # The squatter holds the editor's connection and asks the real plugin on
        # one of its own; later, a recorded answer is offered on a new connection.
        victim = self.s.editor
        for trial in range(TRIALS):
            with self.subTest(trial=trial):
                name, nonce = self.proof()
                wanted = self.expected(victim, name, nonce)
                mark = self.editor_mark(victim)
                relay = self.s.connect_editor(name="relay")
                relayed = self.answer_to(relay, name)
                self.assertNotEqual(relayed, wanted)
                self.assertEqual(relayed, self.expected(relay, name, nonce))
                relay.close()
                self.assertEqual(self.editor_got(mark, victim), [])
                later = self.s.connect_editor(name="later")
                self.assertNotEqual(self.expected(later, name, nonce), wanted)
                later.close()

    def test_the_old_pair_gets_nothing(self):
        name, _ = self.proof()
        attacker = self.s.connect_editor(name="attacker")
        self.addCleanup(attacker.close)
        marks = [self.editor_mark(e) for e in (self.s.editor, attacker)]
        before = len(self.dropped_records())
        for _ in range(TRIALS):
            attacker.send(sim.editor_event("verifyPlugin", {"file": name}))
        for editor, mark in zip((self.s.editor, attacker), marks):
            self.assertEqual(self.editor_got(mark, editor), [])
        self.assertEqual(len(self.dropped_records()), before)

    def test_the_endpoint_listens_on_127_0_0_1_alone(self):
        # Another address of the loopback, or IPv6, would be a port anyone could hold.
        for family, host in ((socket.AF_INET, "127.0.0.2"), (socket.AF_INET6, "::1"),
                             (socket.AF_INET, "0.0.0.0")):
            with self.subTest(host=host):
                with socket.socket(family, socket.SOCK_STREAM) as s:
                    s.settimeout(5)
                    try:
                        s.connect((host, sim.EDITOR_PORT))
                    except OSError:
                        continue
                    if host == "0.0.0.0":
                        continue  # Linux takes it for 127.0.0.1
                    self.fail(f"{host}:{sim.EDITOR_PORT} accepted a connection")

    def test_malformed_requests_are_dropped_and_the_connection_goes_on(self):
        big, _ = self.proof(nonce="a" * 257)
        missing = secrets.token_hex(16)
        requests = [
            (sim.editor_event("provePlugin", "not an object"), "the payload is not an object"),
            (sim.editor_event("provePlugin"), "the payload is not an object"),
            (sim.editor_event("provePlugin", {"name": missing}), 'the payload has no "file"'),
            (sim.prove_plugin("../" + missing[3:]), '"file" is not a name of 32 hexadecimal digits'),
            (sim.prove_plugin(missing + ".txt"), '"file" is not a name of 32 hexadecimal digits'),
            (sim.prove_plugin(missing), f"the file {missing} does not exist"),
            (sim.prove_plugin(big), f"the file {big} is larger than 256 bytes"),
        ]
        before = len(self.dropped_records())
        mark = self.editor_mark()
        name, nonce = self.proof()
        self.s.editor.send_many([r for r, _ in requests] + [sim.prove_plugin(name)])
        # The one good request, sent last on the same connection, is answered:
        # the connection outlived every malformed one, and none was answered.
        wanted = self.expected(self.s.editor, name, nonce)
        self.s.editor.received.wait_text(wanted, mark, extra=self.s.plugin.report)
        self.assertEqual(self.editor_got(mark), [wanted])
        sim.wait_until(lambda: len(self.dropped_records()) >= before + len(requests),
                       "a warning for each malformed request")
        self.assertEqual(self.dropped_records()[before:], [DROPPED + w for _, w in requests])


if __name__ == "__main__":
    import unittest
    unittest.main()
