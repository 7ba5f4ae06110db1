"""A test case around one plugin session shared by the tests of a class.

The tests of a class share one plugin process because starting one per case
would make the suite slow, so every test registers its own contexts (unique
names) and removes them again when it ends; lookups that walk the registry
then see only the test's own keys and the barrier key.
"""

import itertools
import unittest

import sim

ERROR_FROM_CALLBACK = "ERROR:websocket:error from callback"
DIAL_WARNING = "WARNING:root:Dials can only operate on numeric values"


class SessionCase(unittest.TestCase):
    debug = None     # ZEV_DEBUG for the session; None leaves it unset
    editor = True    # connect one editor at the start

    @classmethod
    def setUpClass(cls):
        cls.s = sim.Session(debug=cls.debug, editor=cls.editor)
        cls.expected_errors = 0
        cls.expected_warnings = 0
        cls._names = itertools.count(1)

    @classmethod
    def tearDownClass(cls):
        s = cls.s
        status = s.finish()
        if status != 0:
            raise AssertionError(f"plugin exit status {status}, expected 0\n" + s.plugin.report())
        if cls.debug is None:
            # Every error and warning record a test caused was awaited by that
            # test; none beyond those may have been written.
            lines = s.plugin.stderr_lines()
            errors = sum(l.startswith(ERROR_FROM_CALLBACK) for l in lines)
            warnings = sum(l.startswith(DIAL_WARNING) for l in lines)
            if (errors, warnings) != (cls.expected_errors, cls.expected_warnings):
                raise AssertionError(
                    f"standard error holds {errors} callback errors and {warnings} dial "
                    f"warnings, expected {cls.expected_errors} and {cls.expected_warnings}\n"
                    + s.plugin.report())

    def setUp(self):
        if not self.s.plugin.running():
            self.fail("the plugin of this class has already ended; see the first failure")

    # ---- helpers

    def name(self, prefix="ctx"):
        return f"{prefix}-{self.id().rsplit('.', 1)[-1]}-{next(self._names)}"

    def appear(self, kind, settings=sim._ABSENT, state=sim._ABSENT, context=None, cleanup=True):
        """Registers an action instance and returns its context once the
        plugin has handled the event; the test's end removes it again."""
        context = context or self.name(kind)
        self.s.app.send(sim.action_event("willAppear", context, kind, settings=settings,
                                         state=state))
        self.s.sd_sync()
        if cleanup:
            self.addCleanup(self.disappear, context, kind)
        return context

    def disappear(self, context, kind="scripted"):
        self.s.app.send(sim.action_event("willDisappear", context, kind, settings={}))
        self.s.sd_sync()

    def send_events(self, *events):
        """Sends events and returns the commands they caused."""
        mark = self.s.mark()
        self.s.app.send_many(events)
        return self.s.commands(mark)

    def send_editor(self, *messages, editor=None):
        """Sends editor messages from one editor and returns the commands they caused."""
        editor = editor or self.s.editor
        mark = self.s.mark()
        editor.send_many(messages)
        return self.s.commands(mark, sync="editor", editor=editor)

    def editor_mark(self, editor=None):
        return len((editor or self.s.editor).received)

    def editor_got(self, mark, editor=None):
        return self.s.editor_messages(editor or self.s.editor, mark)

    def expect_stderr(self, prefix, count_attr):
        """Waits for one more standard-error line starting with `prefix`."""
        cls = type(self)
        setattr(cls, count_attr, getattr(cls, count_attr) + 1)
        want = getattr(cls, count_attr)
        self.s.plugin.stderr.wait_for(
            lambda lines: sum(l.startswith(prefix) for l in lines) >= want,
            f"record {prefix!r} number {want}")

    def expect_callback_error(self):
        self.expect_stderr(ERROR_FROM_CALLBACK, "expected_errors")

    def expect_dial_warning(self):
        self.expect_stderr(DIAL_WARNING, "expected_warnings")


def truthy(value):
    """Truth of a JSON value as the plugin judges it."""
    return bool(value)  # Python's truth of null, false, 0, "", [] and {} is the same
