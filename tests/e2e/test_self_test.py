"""`tessaline-plugin --self-test`: the plugin plays against a fake application
and a fake editor of its own, with no Stream Deck and no Python on the user's
machine. Only the single argument selects it."""
import os
import socket
import subprocess
import tempfile
import unittest

import sim

STEPS = [
    "ok    the plugin connects to the Stream Deck application and registers",
    "ok    an editor connects to the editor endpoint",
    "ok    the plugin reads the proof file in the user folder",
    "ok    a key press reaches the editor",
    "ok    a title set by the editor reaches the Stream Deck application",
    "self-test passed",
]


def self_test(*args, state_home):
    env = dict(os.environ, XDG_STATE_HOME=state_home)
    env.pop("ZEV_DEBUG", None)
    return subprocess.run([os.path.abspath(sim.plugin_path()), *args], capture_output=True, text=True, env=env,
                          cwd=state_home, timeout=60)


class SelfTestTest(unittest.TestCase):
    def setUp(self):
        self.state_home = tempfile.mkdtemp(prefix="tessaline-self-test-")

    def assertNoSanitizerReport(self, result):
        for mark in ("Sanitizer", "runtime error:"):
            self.assertNotIn(mark, result.stderr)

    def test_every_step_passes(self):
        result = self_test("--self-test", state_home=self.state_home)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith("self-test of tessaline-plugin: fake Stream Deck application on "))
        self.assertEqual([l[:len(step)] for l, step in zip(lines[1:], STEPS)], STEPS)
        self.assertEqual(len(lines), 1 + len(STEPS))
        self.assertIn("user folder %s/tessaline" % self.state_home, result.stdout)
        # The proof file is gone again; the folder the editor would make stays.
        self.assertEqual(os.listdir(os.path.join(self.state_home, "tessaline")), [])
        # The plugin ended the ordinary way, with nothing to report.
        self.assertEqual(result.stderr, "")

    def test_port_in_use(self):
        with socket.socket() as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("127.0.0.1", 2245))
            taken.listen()
            result = self_test("--self-test", state_home=self.state_home)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "port 2245 is in use: quit Stream Deck first\n")
        self.assertNoSanitizerReport(result)

    def test_only_the_single_argument_selects_it(self):
        for args in (["--self-test", "extra"], ["-port", "1", "--self-test"]):
            with self.subTest(args=args):
                result = self_test(*args, state_home=self.state_home)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertIn("start-up failed: list index out of range", result.stderr)


if __name__ == "__main__":
    unittest.main()
