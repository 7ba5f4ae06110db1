"""verifyPlugin through the real plugin: the editor package proves that the
server on the editor port is this user's plugin by asking for the nonce it
has just written into the user folder."""

import os
import pathlib
import secrets
import shutil
import tempfile

import base
import sim

DROPPED = "WARNING:root:verifyPlugin dropped: "


class VerifyPlugin(base.SessionCase):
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
        (self.folder / name).write_text(nonce)
        self.addCleanup((self.folder / name).unlink, missing_ok=True)
        return name, nonce

    def dropped_records(self):
        return [l for l in self.s.plugin.stderr.snapshot() if l.startswith(DROPPED)]

    def test_every_editor_hears_the_answer(self):
        second = self.s.connect_editor()
        self.addCleanup(second.close)
        name, nonce = self.proof(name=secrets.token_hex(16).upper())
        marks = [self.editor_mark(e) for e in (self.s.editor, second)]
        self.s.editor.send(sim.verify_plugin(name))
        for editor, mark in zip((self.s.editor, second), marks):
            editor.received.wait_text(sim.plugin_verified(name, nonce), mark,
                                      extra=self.s.plugin.report)
        self.assertEqual(self.editor_got(marks[0]), [sim.plugin_verified(name, nonce)])

    def test_malformed_requests_are_dropped_and_the_connection_goes_on(self):
        big, _ = self.proof(nonce="a" * 257)
        missing = secrets.token_hex(16)
        requests = [
            (sim.editor_event("verifyPlugin", "not an object"), "the payload is not an object"),
            (sim.editor_event("verifyPlugin"), "the payload is not an object"),
            (sim.editor_event("verifyPlugin", {"name": missing}), 'the payload has no "file"'),
            (sim.verify_plugin("../" + missing[3:]), '"file" is not a name of 32 hexadecimal digits'),
            (sim.verify_plugin(missing + ".txt"), '"file" is not a name of 32 hexadecimal digits'),
            (sim.verify_plugin(missing), f"the file {missing} does not exist"),
            (sim.verify_plugin(big), f"the file {big} is larger than 256 bytes"),
        ]
        before = len(self.dropped_records())
        mark = self.editor_mark()
        name, nonce = self.proof()
        self.s.editor.send_many([r for r, _ in requests] + [sim.verify_plugin(name)])
        # The one good request, sent last on the same connection, is answered:
        # the connection outlived every malformed one, and none was answered.
        self.s.editor.received.wait_text(sim.plugin_verified(name, nonce), mark,
                                         extra=self.s.plugin.report)
        self.assertEqual(self.editor_got(mark), [sim.plugin_verified(name, nonce)])
        sim.wait_until(lambda: len(self.dropped_records()) >= before + len(requests),
                       "a warning for each malformed request")
        self.assertEqual(self.dropped_records()[before:], [DROPPED + w for _, w in requests])


if __name__ == "__main__":
    import unittest
    unittest.main()
