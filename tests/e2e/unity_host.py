"""The editor package hosted in the Unity stand-in, for the end-to-end tests.

Starts tests/unity's host program (built by tests/unity/build) under Mono. The
host runs the package as an editor would and reports what the editor does as
JSON lines; `lines` records them in arrival order. Commands go the other way,
one JSON line each (see tests/unity/host/HostDomain.cs).
"""

import json
import os
import pathlib
import subprocess
import threading

import sim

REPO = sim.REPO


def host_dir():
    """Where tests/unity/build put the host: $TESSALINE_UNITY_BIN, else build/unity."""
    return pathlib.Path(os.environ.get("TESSALINE_UNITY_BIN") or REPO / "build" / "unity")


def user_env(home, state_home=None):
    """HOME and XDG_STATE_HOME for a process that should see `home` as the user's."""
    env = dict(os.environ)
    env["HOME"] = str(home)
    if state_home is None:
        env.pop("XDG_STATE_HOME", None)
    else:
        env["XDG_STATE_HOME"] = str(state_home)
    return env


class UnityHost:
    def __init__(self, env, project_dir=None):
        """`project_dir`: the editor's working folder, whose name is the project's
        (the host's own folder when None)."""
        exe = host_dir() / "Velmora.Tessaline.TestHost.exe"
        if not exe.exists():
            raise AssertionError(f"{exe} is missing: run tests/unity/build {exe.parent}")
        cwd = str(project_dir or exe.parent)
        self.proc = subprocess.Popen(["mono", "--debug", str(exe)], cwd=cwd, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.lines = sim.Recorder("Unity host")
        self.stderr = sim.Recorder("Unity host standard error")
        self._write = threading.Lock()
        for stream, pump in ((self.proc.stdout, self._pump_lines), (self.proc.stderr, self._pump_stderr)):
            threading.Thread(target=pump, args=(stream,), daemon=True).start()
        self.lines.abort_check = self._ended

    def _ended(self):
        if self.proc.poll() is None:
            return None
        return f"the host exited with status {self.proc.returncode}\n" + self.report()

    def _pump_lines(self, stream):
        for raw in iter(stream.readline, b""):
            text = raw.decode("utf-8", "replace").rstrip("\n")
            try:
                item = json.loads(text)
            except ValueError:
                item = {"raw": text}
            self.lines.append(item)
        self.lines.notify()

    def _pump_stderr(self, stream):
        for raw in iter(stream.readline, b""):
            self.stderr.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def report(self):
        out = "\n".join("  " + json.dumps(i) for i in self.lines.snapshot()[-30:])
        err = "\n".join("  " + l for l in self.stderr.snapshot()[-30:])
        return f"host output (last 30):\n{out}\nhost standard error:\n{err}"

    # ---- talking to it

    def mark(self):
        return len(self.lines)

    def do(self, command, **args):
        """Runs one command and returns its reply."""
        start = self.mark()
        with self._write:
            self.proc.stdin.write((json.dumps(dict(args, do=command)) + "\n").encode("utf-8"))
            self.proc.stdin.flush()
        return self.wait(lambda i: i.get("reply") in (command, "error"), f"reply to {command}", start)

    def wait(self, predicate, what, start=0, timeout=None):
        """Waits for an output line at index >= start that satisfies `predicate`; returns it."""
        def found(items):
            for item in items[start:]:
                if predicate(item):
                    return [item]
            return None
        return self.lines.wait_for(found, what, timeout, extra=self.report)[0]

    def since(self, start, key):
        """The values of `key` in the output lines from `start` on."""
        return [i[key] for i in self.lines.since(start) if key in i]

    def wait_status(self, status, start=0, timeout=None):
        return self.wait(lambda i: i.get("status") == status, f"status {status}", start, timeout)

    def wait_log(self, text, start=0, level=None):
        return self.wait(lambda i: "log" in i and text in i["text"] and (level is None or i["log"] == level),
                         f"console line with {text!r}", start)

    def logs(self, start=0, level=None):
        return [i["text"] for i in self.lines.since(start)
                if "log" in i and (level is None or i["log"] == level)]

    def seen_by_editor(self, text, start=0):
        """Waits until the editor lists `text` among the plugin's last messages,
        proving it has received (and handled or ignored) it."""
        return sim.wait_until(lambda: any(text in s for s in self.do("recent")["messages"]),
                              f"editor receiving {text[:80]!r}")

    def finish(self):
        """Quits the editor as Unity does; returns whether its link had ended."""
        try:
            reply = self.do("quit")
            self.proc.wait(sim.TIMEOUT)
            return reply.get("linkEnded")
        finally:
            self.kill()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:  # a pump may be closing it at the same moment
                pass
