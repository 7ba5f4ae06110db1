"""Start-up, command line, logging and the end of the process, through the
real executable and a simulated Stream Deck application."""

import os
import pathlib
import socket
import tempfile
import unittest

import sim

START = "INFO:root:### Start ###"
CLOSED = "INFO:root:### Closed StreamDeck Socket ###"
CREATING = "INFO:root:Creating Unity socket"


def free_port():
    """A loopback port on which nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main_thread_records(log_lines):
    """The log without the editor thread's record, which it may write at
    any moment while the process runs."""
    return [l for l in log_lines if l != CREATING]


class Run:
    """One plugin run: its registration, exit status, standard error and log."""

    def __init__(self, debug=None, argv=None, uuid=None, register_event="registerPlugin",
                 cwd=None, end="close", events=(), listen=True, port_text=None):
        self.cwd = cwd or tempfile.mkdtemp(prefix="tessaline-start-")
        self.app = sim.StreamDeckApp() if listen else None
        port = self.app.port if listen else free_port()
        if port_text is not None:
            port = port_text
        self.plugin = sim.launch(port, uuid=uuid, register_event=register_event,
                                 cwd=self.cwd, debug=debug,
                                 argv=argv(port) if callable(argv) else argv)
        try:
            self.registration = None
            if listen and end is not None:
                self.app.wait_connected(extra=self.plugin.report)
                self.registration = self.app.registration(extra=self.plugin.report)
                for e in events:
                    self.app.send(e)
                if end == "close":
                    self.app.close()
                else:
                    self.app.drop()
            self.status = self.plugin.wait_exit()
            self.plugin.check_clean()
            self.stderr = self.plugin.stderr_lines()
        finally:
            self.plugin.kill()
            if self.app is not None:
                self.app.stop()

    @property
    def log_path(self):
        return pathlib.Path(self.cwd) / "zev_debug.log"

    def log(self):
        return self.log_path.read_text("utf-8").splitlines()

    def report(self):
        return self.plugin.report()


class RegistrationTest(unittest.TestCase):

    def test_registration_text_is_exact(self):
        cases = [
            ("7C8AE8BF3A57D9B4C6D8D1E2F3A4B5C6", "registerPlugin",
             '{"event": "registerPlugin", "uuid": "7C8AE8BF3A57D9B4C6D8D1E2F3A4B5C6"}'),
            ("é☃𝄞", "registerPlugin",
             '{"event": "registerPlugin", "uuid": "\\u00e9\\u2603\\ud834\\udd1e"}'),
            ('q"b\\s\tt\x01', "register Plugin",
             '{"event": "register Plugin", "uuid": "q\\"b\\\\s\\tt\\u0001"}'),
            ("", "", '{"event": "", "uuid": ""}'),
        ]
        for uuid, event, expected in cases:
            with self.subTest(uuid=uuid, event=event):
                run = Run(uuid=uuid, register_event=event)
                self.assertEqual(run.registration, expected, run.report())
                self.assertEqual(run.status, 0, run.report())
                self.assertEqual(len(run.app.received), 1, "only the registration was sent")

    def test_command_line_items(self):
        info = sim.DEFAULT_INFO
        cases = [
            ("odd items hold any text",
             lambda p: ["", str(p), "--anything", "U1", "ü", "evt", "-x y", info],
             '{"event": "evt", "uuid": "U1"}'),
            ("items after the ninth are ignored",
             lambda p: ["-port", str(p), "-pluginUUID", "U2", "-registerEvent", "registerPlugin",
                        "-info", info, "-port", "1", "extra"],
             '{"event": "registerPlugin", "uuid": "U2"}'),
            ("the info text is never parsed",
             lambda p: ["-port", str(p), "-pluginUUID", "U3", "-registerEvent", "registerPlugin",
                        "-info", "{not json"],
             '{"event": "registerPlugin", "uuid": "U3"}'),
        ]
        for name, argv, expected in cases:
            with self.subTest(name):
                run = Run(argv=argv)
                self.assertEqual(run.registration, expected, run.report())
                self.assertEqual(run.status, 0, run.report())

    def test_fewer_than_nine_items_fail(self):
        for count in (8, 5, 1):
            for debug in (None, "1"):
                with self.subTest(items=count, debug=debug):
                    def argv(p, count=count):
                        full = ["-port", str(p), "-pluginUUID", "U", "-registerEvent",
                                "registerPlugin", "-info", sim.DEFAULT_INFO]
                        return full[:count - 1]
                    run = Run(argv=argv, debug=debug, end=None)
                    self.assertEqual(run.status, 1, run.report())
                    self.assertTrue(any(l.strip() for l in run.stderr),
                                    "a report on standard error")
                    self.assertFalse(run.app.connected.is_set(),
                                     "no connection to the application")
                    if debug:
                        self.assertEqual(run.log()[:1], [START],
                                         "the start record comes before the failure")


class EndOfProcessTest(unittest.TestCase):

    def test_exit_status_when_the_connection_ends(self):
        for end in ("close", "drop"):
            with self.subTest(end=end):
                run = Run(debug="1", end=end)
                self.assertEqual(run.status, 0, run.report())
                records = main_thread_records(run.log())
                self.assertEqual(records[0], START)
                self.assertEqual(records[-1], CLOSED, "\n".join(records))
                errors = [l for l in records if l.startswith("ERROR:")]
                if end == "close":
                    self.assertEqual(errors, [], "a close frame calls only on_close")
                else:
                    self.assertEqual(len(errors), 1, "\n".join(records))
                    self.assertTrue(errors[0].startswith("ERROR:root:"), errors[0])
                self.assertEqual(run.stderr, [], "nothing on standard error in debug mode")

    def test_editors_do_not_keep_the_process_alive(self):
        s = sim.Session()
        try:
            second = s.connect_editor()
            s.app.close()
            self.assertEqual(s.plugin.wait_exit(), 0, s.plugin.report())
            s.plugin.check_clean()
            for e in (s.editor, second):
                e.wait_closed()
        finally:
            s.kill()

    def test_events_sent_before_the_registration_are_handled(self):
        app = sim.StreamDeckApp()
        app.on_connect = [
            sim.dumps(sim.action_event("willAppear", "early", "scripted", settings={"value": 1})),
            sim.dumps(sim.action_event("keyDown", "early", "scripted", state=1)),
        ]
        plugin = sim.launch(app.port, uuid="EARLY")
        try:
            registration = '{"event": "registerPlugin", "uuid": "EARLY"}'
            # No editor can be connected yet (whether or not the endpoint
            # exists), so the press shows the alert.
            expected = [registration, sim.command("setFeedback", "early", {"value": 1}),
                        sim.command("showAlert", "early")]
            for text in expected:
                app.received.wait_text(text, extra=plugin.report)
            app.close()
            self.assertEqual(plugin.wait_exit(), 0, plugin.report())
            plugin.check_clean()
        finally:
            plugin.kill()
            app.stop()
        received = app.received.snapshot()
        self.assertEqual(sorted(received), sorted(expected))
        self.assertLess(received.index(expected[1]), received.index(expected[2]))

    def test_application_not_reachable(self):
        cases = [
            ("nobody listening", None),
            ("port text not a number", "notaport"),
            ("port out of range", "99999"),
            ("empty port text", ""),
        ]
        for name, port_text in cases:
            for debug in (None, "1"):
                with self.subTest(name, debug=debug):
                    run = Run(debug=debug, listen=False, port_text=port_text)
                    self.assertEqual(run.status, 0, run.report())
                    if debug is None:
                        errors = [l for l in run.stderr if l.startswith("ERROR:")]
                        self.assertEqual(len(errors), 1, run.report())
                        self.assertTrue(errors[0].startswith("ERROR:root:")
                                        and len(errors[0]) > len("ERROR:root:"), errors[0])
                        self.assertFalse([l for l in run.stderr
                                          if l.startswith(("INFO:", "DEBUG:"))], run.report())
                        self.assertFalse(run.log_path.exists())
                    else:
                        records = main_thread_records(run.log())
                        errors = [l for l in records if l.startswith("ERROR:")]
                        self.assertEqual(records[0], START)
                        self.assertEqual(len(errors), 1, "\n".join(records))
                        self.assertTrue(errors[0].startswith("ERROR:root:"), errors[0])
                        self.assertEqual(records[-1], CLOSED, "\n".join(records))
                        self.assertLess(records.index(errors[0]), len(records) - 1)
                        self.assertEqual(run.stderr, [])


class DebugSwitchTest(unittest.TestCase):

    EVENT = '{"event": "keyDown", "context": "never-appeared", "payload": {"state": 1}}'

    def test_switch_on_writes_the_log_file(self):
        for value in ("0", "false", "no", "1"):
            with self.subTest(ZEV_DEBUG=value):
                cwd = tempfile.mkdtemp(prefix="tessaline-debug-")
                old = pathlib.Path(cwd) / "zev_debug.log"
                old.write_text("OLD RUN\n" * 1000)
                run = Run(debug=value, cwd=cwd, events=[self.EVENT])
                self.assertEqual(run.status, 0, run.report())
                log = run.log()
                self.assertEqual(log[0], START, "a fresh log starts with the start record")
                self.assertNotIn("OLD RUN", log, "the earlier log is truncated")
                self.assertIn(CREATING, log)
                self.assertIn("DEBUG:root:" + self.EVENT, log, "raw events are logged")
                self.assertEqual(main_thread_records(log)[-1], CLOSED)
                self.assertEqual(run.stderr, [], "nothing on standard error")

    def test_second_run_truncates_the_first(self):
        cwd = tempfile.mkdtemp(prefix="tessaline-debug-")
        first = Run(debug="1", cwd=cwd, uuid="FIRST-RUN", events=[self.EVENT])
        first_log = first.log()
        second = Run(debug="1", cwd=cwd, uuid="SECOND-RUN")
        second_log = second.log()
        self.assertIn("DEBUG:root:" + self.EVENT, first_log)
        self.assertEqual(second_log[0], START)
        self.assertNotIn("DEBUG:root:" + self.EVENT, second_log)
        self.assertEqual(second_log.count(START), 1)

    def test_switch_off_writes_only_warnings_to_stderr(self):
        # A dial turn with a type the dial cannot step writes a WARNING
        # record: it must reach standard error, the INFO and DEBUG records not.
        turn = [
            sim.action_event("willAppear", "k1", "invoke-method",
                             settings={"type": "string", "value": "x"}),
            sim.action_event("dialRotate", "k1", "invoke-method",
                             settings={"type": "string", "value": "x"}, ticks=1, pressed=False),
        ]
        for value in (None, ""):
            with self.subTest(ZEV_DEBUG=value):
                cwd = tempfile.mkdtemp(prefix="tessaline-nodebug-")
                app = sim.StreamDeckApp()
                plugin = sim.launch(app.port, cwd=cwd, debug=value)
                try:
                    app.wait_connected(extra=plugin.report)
                    app.registration(extra=plugin.report)
                    app.send_many(turn)
                    plugin.stderr.wait_for(
                        lambda lines: "WARNING:root:Dials can only operate on numeric values"
                        in lines, "dial warning", extra=plugin.report)
                    app.close()
                    self.assertEqual(plugin.wait_exit(), 0, plugin.report())
                    plugin.check_clean()
                finally:
                    plugin.kill()
                    app.stop()
                lines = plugin.stderr_lines()
                self.assertFalse([l for l in lines if l.startswith(("INFO:", "DEBUG:"))],
                                 plugin.report())
                self.assertEqual(os.listdir(cwd), [], "no log file")

    def test_log_file_that_cannot_be_opened(self):
        cwd = tempfile.mkdtemp(prefix="tessaline-nolog-")
        # Root may write anywhere, so a directory in the file's place is what
        # makes the open fail for every user.
        os.mkdir(os.path.join(cwd, "zev_debug.log"))
        run = Run(debug="1", cwd=cwd, end=None)
        self.assertEqual(run.status, 1, run.report())
        self.assertTrue(any(l.strip() for l in run.stderr), "a report on standard error")
        self.assertFalse(run.app.connected.is_set(), "start-up stops before connecting")


if __name__ == "__main__":
    unittest.main()
