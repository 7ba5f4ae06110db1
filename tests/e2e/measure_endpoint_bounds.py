"""Measures the editor endpoint's bounds at the review's scale, against the
plugin in $TESSALINE_PLUGIN (else build/): resident memory from /proc during
each flood, connections dropped or refused, and whether the user's editor still
receives its key presses. Prints one line of figures per flood; the figures in
docs/reliability.md come from it. Not a test (ctest runs only test_*.py); as
root, run it inside a network namespace of its own:

  unshare -n sh -c 'ip link set lo up; /usr/bin/python3 measure_endpoint_bounds.py [flood ...]'

Floods: partial64, partial128 (connections each holding 15.9 MiB of a 16 MiB
frame), streamdeck (64 editors x 8 MiB images while the application reads
nothing), connections (3,000 connections that send nothing)."""

import socket
import sys
import time
import unittest

import sim
import test_endpoint_bounds as bounds

MIB = bounds.MIB


class Measure(bounds.Flood):

    def __init__(self, flood):
        super().__init__("runTest")
        self.flood = flood

    def run_flood(self):
        return getattr(self, self.flood)()

    def runTest(self):
        pass

    def partial(self, count):
        self.start()
        s = self.s
        baseline, peak = s.plugin.rss_kib(), 0
        part = b"x" * (16 * MIB - 100 * 1024)
        started = time.monotonic()
        for _ in range(count):
            sock = bounds.raw_editor()
            self.socks.append(sock)
            try:
                sock.sendall(bounds.frame_header(16 * MIB - 64) + part)
            except OSError:
                pass
            peak = max(peak, s.plugin.rss_kib())
        time.sleep(1)
        peak = max(peak, s.plugin.rss_kib())
        self.press_reaches(s.editor, 1)
        dropped = sum(bounds.ended(sock) for sock in self.socks)
        return {"connections": count, "baseline MiB": baseline / 1024, "peak MiB": peak / 1024,
                "held MiB": (s.plugin.rss_kib() - baseline) / 1024, "dropped": dropped,
                "seconds": time.monotonic() - started, "presses arrive": True}

    def partial64(self):
        return self.partial(64)

    def partial128(self):
        return self.partial(128)

    def streamdeck(self):
        self.start(debug="1")
        self.s.app.stall()
        got = bounds.flood_stalled_application(self, 64, 8 * MIB, 3,
                                               while_held=lambda: self.press_reaches(self.s.editor, 1))
        got["queued MiB"] = (got["handled"] * got["command"] - got["kernel"]) / MIB
        got["presses arrive"] = True
        return got

    def connections(self):
        self.start()
        s = self.s
        baseline = s.plugin.rss_kib()
        started = time.monotonic()
        for _ in range(3000):
            self.socks.append(socket.create_connection((sim.EDITOR_HOST, sim.EDITOR_PORT), timeout=10))
        time.sleep(1)
        refused = sum(bounds.ended(sock) for sock in self.socks)
        self.press_reaches(s.editor, 1)
        warnings = [l for l in s.plugin.stderr_lines() if "WARNING:websocket_server:refused " in l]
        return {"connections": 3000, "refused": refused, "kept": 3000 - refused,
                "rss MiB": s.plugin.rss_kib() / 1024, "baseline MiB": baseline / 1024,
                "warnings": len(warnings), "seconds": time.monotonic() - started,
                "presses arrive": True}


def main(floods):
    for flood in floods or ("partial64", "partial128", "streamdeck", "connections"):
        case = Measure(flood)
        case.setUp()
        try:
            figures = case.run_flood()
            print(flood, {k: round(v, 1) if isinstance(v, float) else v for k, v in figures.items()},
                  flush=True)
        finally:
            case.doCleanups()


if __name__ == "__main__":
    main(sys.argv[1:])
