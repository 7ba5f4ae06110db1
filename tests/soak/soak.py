"""A soak of the real plugin process: the simulated Stream Deck application
and eight simulated editors (tests/e2e/sim.py) keep it busy for a given time.

Every round registers keys and dials, presses keys, turns dials, has every
editor set titles (also on keys of the round before, which are gone by then),
ask for the devices and, in turn, send a 1 MiB image, all at the same time;
then one editor leaves (closing or dropping its connection) and a new one
connects. After each round every message is accounted for: each text the
plugin sent on each link is the one a model of the plugin predicts, those of
one source in the order of their causes, and nothing else arrived. Resident
memory, threads and descriptors of the process are sampled at the end of
each round, when it is quiet; at the end they must be back within a small
margin of the first quiet round.

Loopback only (the simulator binds and dials 127.0.0.1); bounded by the time
given and by --max-rounds, and every wait has a deadline. scripts/soak runs
it inside a private network namespace.
"""

import argparse
import decimal
import json
import os
import random
import sys
import threading
import time
import pathlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import sim  # noqa: E402

from sim import action_event, command, editor_event, editor_message  # noqa: E402

EDITORS = 8
GROUP = "soak"
IMAGE_SIZE = 1 << 20
DEVICES = {
    "SOAKDEV1": {"name": "Stream Deck +", "type": 7, "size": {"columns": 4, "rows": 2}},
    "SOAKDEV2": {"name": "Stream Deck XL", "type": 2, "size": {"columns": 8, "rows": 4}},
}
DEVICE_LIST = editor_message("connected-devices", None, DEVICES, 0)


class SoakFailure(AssertionError):
    pass


def take(recorder):
    """Everything a recorder holds, leaving it empty: a long soak must not keep
    every megabyte image it has seen. (Called only while nothing waits on it.)"""
    with recorder._cond:
        items = list(recorder._items)
        recorder._items.clear()
        return items


def asan_build(path):
    """Whether the executable carries AddressSanitizer, whose quarantine keeps
    freed memory resident on purpose: its growth says nothing about leaks."""
    with open(path, "rb") as f:
        return b"__asan_init" in f.read()


def process_figures(pid):
    status = pathlib.Path(f"/proc/{pid}/status").read_text()
    fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
    return {
        "rss_kib": int(fields["VmRSS"].split()[0]),
        "threads": int(fields["Threads"]),
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
    }


class Key:
    """One action instance and the model of what the plugin keeps for it."""

    def __init__(self, kind, context, settings):
        self.kind, self.context, self.settings, self.state = kind, context, settings, 0

    def appear(self):
        return action_event("willAppear", self.context, self.kind, settings=self.settings, state=0)

    def disappear(self):
        return action_event("willDisappear", self.context, self.kind, settings=self.settings)

    def editor_text(self):
        return editor_message(self.kind, self.context, self.settings, self.state)


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.s = sim.Session(editor=False)
        self.pid = self.s.plugin.proc.pid
        self.editors = []      # (editor id, sim.Editor)
        self.greetings = {}    # editor id -> greetings of later editors not yet accounted for
        self.next_editor = 1
        self.stale = []        # ids of the keys of the round before, gone now
        self.counts = {"rounds": 0, "sd_events": 0, "editor_messages": 0, "commands": 0,
                       "editor_texts": 0, "images": 0, "image_bytes": 0, "editors_joined": 0,
                       "editors_closed": 0, "editors_dropped": 0, "keys": 0}
        self.samples = []
        self.s.app.send_many([{"event": "deviceDidConnect", "device": d, "deviceInfo": info}
                              for d, info in DEVICES.items()])
        for _ in range(EDITORS):
            self.join()
        take(self.s.app.received)

    # ---- editors

    def join(self):
        eid = self.next_editor
        self.next_editor += 1
        e = self.s.connect_editor(name=f"editor e{eid}")
        take(e.received)  # its greeting, checked by connect_editor
        # The greeting goes to every editor connected, ahead of what follows.
        for other in self.greetings:
            self.greetings[other] += 1
        self.greetings[eid] = 0
        self.editors.append((eid, e))
        self.counts["editors_joined"] += 1

    def churn(self, round_no):
        """One editor leaves, in order or by dropping its connection, and a new one joins."""
        eid, e = self.editors.pop(round_no % len(self.editors))
        if round_no % 3 == 0:
            e.abort()
            self.counts["editors_dropped"] += 1
        else:
            e.close()
            self.counts["editors_closed"] += 1
        self.s.editors.remove(e)
        del self.greetings[eid]
        self.join()

    # ---- one round

    def make_keys(self, r):
        keys = []
        for i in range(3):
            keys.append(Key("execute-menu", f"soak-{r}-menu-{i}", {"id": f"r{r}-menu-{i}", "group-id": GROUP}))
        for i in range(2):
            keys.append(Key("invoke-method", f"soak-{r}-int-{i}",
                            {"id": f"r{r}-int-{i}", "group-id": GROUP, "type": "int",
                             "value": str(self.rng.randint(-50, 50)), "dial": i == 1}))
        keys.append(Key("dial-invoke", f"soak-{r}-dec", {"id": f"r{r}-dec", "group-id": GROUP,
                                                        "value": "10", "steps": "0.25"}))
        return keys

    def sd_script(self, keys):
        """Key presses and dial turns, with what each causes: (events, commands, editor texts)."""
        events, commands, to_editors = [], [], []
        for _ in range(4):
            for k in keys:
                if k.kind == "execute-menu":
                    state = self.rng.randint(0, 1)
                    ev = self.rng.choice(("keyDown", "touchTap", "dialDown"))
                    events.append(action_event(ev, k.context, k.kind, settings=k.settings, state=state))
                    k.state = state
                    to_editors.append(k.editor_text())
                    events.append(action_event("keyUp", k.context, k.kind, settings=k.settings, state=1 - state))
                    k.state = 1 - state  # stored, nothing sent
                    continue
                ticks = self.rng.choice((-3, -1, 1, 2, 5))
                pressed = self.rng.random() < 0.5
                events.append(action_event("dialRotate", k.context, k.kind, settings=k.settings,
                                           ticks=ticks, pressed=pressed, controller="Encoder"))
                if k.kind == "invoke-method":
                    k.settings["value"] = str(int(k.settings["value"]) + ticks)
                else:
                    if k.state <= 1:
                        k.state += 2
                    k.settings["value"] = str(decimal.Decimal(k.settings["value"])
                                              + ticks * decimal.Decimal(k.settings["steps"]))
                commands.append(command("setSettings", k.context, k.settings))
                commands.append(command("setFeedback", k.context, {"value": k.settings["value"]}))
                if pressed or k.settings.get("dial"):
                    to_editors.append(k.editor_text())
                if k.kind == "dial-invoke":
                    events.append(action_event("dialDown", k.context, k.kind, settings=k.settings, state=0))
                    if k.state > 1:
                        k.state -= 2
                    k.state = 1 if k.state == 0 else 0
                    to_editors.append(k.editor_text())
        return events, commands, to_editors

    def editor_script(self, eid, keys, r):
        """An editor's messages and the commands they cause, in order."""
        msgs, commands = [], []
        for n in range(5):
            k = self.rng.choice(keys)
            title = f"e{eid}-r{r}-t{n}"
            msgs.append(editor_event("setTitle", {"group-id": GROUP, "id": k.settings["id"], "title": title}))
            commands.append(command("setTitle", k.context, {"title": title}))
        for gone in self.stale:
            msgs.append(editor_event("setTitle", {"group-id": GROUP, "id": gone, "title": f"e{eid}-stale"}))
        msgs.append(editor_event("getDevices"))
        if (eid + r) % 4 == 0:
            k = self.rng.choice(keys)
            head = f"data:image/png;base64,e{eid}-r{r}-"
            image = head + "A" * (IMAGE_SIZE - len(head))
            msgs.append(editor_event("setImage", {"group-id": GROUP, "id": k.settings["id"], "image": image}))
            commands.append(command("setImage", k.context, {"image": image}))
            self.counts["images"] += 1
            self.counts["image_bytes"] += len(image)
        return msgs, commands

    def round(self, r):
        s = self.s
        keys = self.make_keys(r)
        s.app.send_many([k.appear() for k in keys])
        s.sd_sync()
        self.counts["keys"] += len(keys)
        # A key whose settings hold a "value" shows it as soon as it appears.
        self.expect_sd({"sd": [command("setFeedback", k.context, {"value": k.settings["value"]})
                               for k in keys if "value" in k.settings]}, f"round {r}: keys appearing")

        sd_events, sd_commands, to_editors = self.sd_script(keys)
        scripts = {eid: self.editor_script(eid, keys, r) for eid, _ in self.editors}
        failures = []

        def run_editor(e, msgs):
            try:
                for i in range(0, len(msgs), 4):
                    e.send_many(msgs[i:i + 4])
            except BaseException as exc:  # reported below, with the round
                failures.append(f"{e.name}: {exc!r}")

        threads = [threading.Thread(target=run_editor, args=(e, scripts[eid][0]), daemon=True)
                   for eid, e in self.editors]
        for t in threads:
            t.start()
        for i in range(0, len(sd_events), 8):
            s.app.send_many(sd_events[i:i + 8])
        for t in threads:
            t.join(sim.TIMEOUT)
        if failures or any(t.is_alive() for t in threads):
            raise SoakFailure(f"round {r}: editors could not send: {failures or 'timed out'}")
        self.counts["sd_events"] += len(keys) + len(sd_events)
        self.counts["editor_messages"] += sum(len(m) for m, _ in scripts.values())

        # Quiet: the application's events handled, then each editor's messages.
        s.sd_sync()
        for _, e in self.editors:
            s.editor_sync(e)
        # And every broadcast delivered: one more device list goes out behind them.
        self.editors[0][1].send(editor_event("getDevices"))
        lists = len(self.editors) + 1
        for eid, e in self.editors:
            e.received.wait_for(lambda items: sum(m == DEVICE_LIST for m in items) >= lists,
                                f"{lists} device lists", extra=s.plugin.report)

        expected = {"sd": sd_commands}
        expected.update({f"e{eid}": cmds for eid, (_, cmds) in scripts.items()})
        self.expect_sd(expected, f"round {r}")
        for eid, e in self.editors:
            got = take(e.received)
            others = [m for m in got if m != DEVICE_LIST]
            want = [sim.OPEN_SOCKET] * self.greetings[eid] + to_editors
            self.greetings[eid] = 0
            if others != want or len(got) - len(others) != lists:
                raise SoakFailure(self.diff(f"round {r}: editor e{eid}", want, others)
                                  + f"\n  device lists: {len(got) - len(others)}, expected {lists}")
            self.counts["editor_texts"] += len(got)

        s.app.send_many([k.disappear() for k in keys])
        s.sd_sync()
        self.expect_sd({"sd": []}, f"round {r}: keys disappearing")
        self.stale = [keys[0].settings["id"], keys[-1].settings["id"]]
        self.counts["rounds"] += 1

    # ---- accounting

    def expect_sd(self, expected, what):
        """The commands on the application's link since the last call, barriers
        left out, split by their source: each source's in order, nothing else."""
        got = [c for c in take(self.s.app.received) if not sim._is_barrier(c)]
        by_source = {source: [] for source in expected}
        for c in got:
            by_source.setdefault(self.source(c), []).append(c)
        for source in sorted(set(expected) | set(by_source)):
            if by_source.get(source, []) != expected.get(source, []):
                raise SoakFailure(self.diff(f"{what}: commands from {source}", expected.get(source, []),
                                            by_source.get(source, [])))
        self.counts["commands"] += len(got)

    @staticmethod
    def source(text):
        obj = json.loads(text)
        payload = obj.get("payload") if isinstance(obj, dict) else None
        if obj.get("event") in ("setTitle", "setImage") and isinstance(payload, dict):
            shown = payload.get("title", payload.get("image", ""))
            shown = shown.split(",", 1)[-1] if shown.startswith("data:") else shown
            return shown.split("-", 1)[0]
        return "sd"

    @staticmethod
    def diff(what, expected, got):
        for i, (a, b) in enumerate(zip(expected, got)):
            if a != b:
                return (f"{what}: first difference at {i} of {len(expected)} expected, {len(got)} received:\n"
                        f"  expected {sim._short(a)}\n  received {sim._short(b)}")
        return (f"{what}: {len(expected)} expected, {len(got)} received; first extra: "
                f"{sim._short((expected + got)[min(len(expected), len(got))])}")

    # ---- figures

    def sample(self, r):
        figures = process_figures(self.pid)
        figures["round"] = r
        figures["t"] = round(time.monotonic() - self.t0, 1)
        self.samples.append(figures)
        return figures

    def steady(self):
        """The figures once two samples a moment apart agree on threads and
        descriptors (an editor that has just left may still be winding down)."""
        last = [process_figures(self.pid), time.monotonic()]

        def agree():
            now = process_figures(self.pid)
            if time.monotonic() - last[1] < 0.3:
                return None
            same = (now["threads"], now["fds"]) == (last[0]["threads"], last[0]["fds"])
            last[:] = [now, time.monotonic()]
            return now if same else None
        try:
            return sim.wait_until(agree, "steady threads and descriptors", timeout=10, interval=0.1)
        except AssertionError:
            return process_figures(self.pid)

    def settled(self, baseline):
        """Waits (with a deadline) for threads and descriptors of editors that
        have just left to go; returns the figures then."""
        def back():
            f = process_figures(self.pid)
            return f if f["threads"] <= baseline["threads"] and f["fds"] <= baseline["fds"] else None
        try:
            return sim.wait_until(back, "threads and descriptors back at their baseline", timeout=10, interval=0.1)
        except AssertionError:
            return process_figures(self.pid)

    def run(self):
        args = self.args
        self.t0 = time.monotonic()
        deadline = self.t0 + args.minutes * 60
        r = 0
        baseline = None
        last_report = self.t0
        while r < args.max_rounds and (r < args.warmup + 1 or time.monotonic() < deadline):
            r += 1
            self.round(r)
            self.churn(r)
            if r == args.warmup:
                baseline = dict(self.steady(), round=r)
                self.samples.append(dict(baseline, t=round(time.monotonic() - self.t0, 1)))
            else:
                self.sample(r)
            if time.monotonic() - last_report >= args.report_every:
                last_report = time.monotonic()
                f = self.samples[-1]
                print(f"soak: {f['t']:7.1f} s  round {r}  rss {f['rss_kib'] / 1024:.1f} MiB  "
                      f"threads {f['threads']}  fds {f['fds']}", flush=True)
        final = dict(self.settled(baseline), round=r)
        return baseline, final

    def finish(self):
        stderr = self.s.plugin.stderr_lines()
        status = self.s.finish()
        return status, stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=1.0)
    parser.add_argument("--max-rounds", type=int, default=100000)
    parser.add_argument("--warmup", type=int, default=2, help="rounds before the baseline is taken")
    parser.add_argument("--rss-margin-mib", type=float, default=16.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--report-every", type=float, default=30.0, help="seconds between progress lines")
    parser.add_argument("--json", help="write the figures to this file")
    args = parser.parse_args()

    soak = Soak(args)
    ok = True
    problems = []
    try:
        baseline, final = soak.run()
    except SoakFailure as e:
        problems.append(str(e))
        baseline = final = None
    status, stderr = soak.finish()
    if status != 0:
        problems.append(f"plugin exit status {status}")
    noise = [l for l in stderr if l.strip()]
    if noise:
        problems.append("plugin standard error:\n" + "\n".join("  " + l for l in noise[:40]))

    if baseline and final:
        rss_growth = (final["rss_kib"] - baseline["rss_kib"]) / 1024
        peak = max(f["rss_kib"] for f in soak.samples) / 1024
        print(f"soak: {soak.counts['rounds']} rounds in {soak.samples[-1]['t']:.0f} s")
        print("soak: " + ", ".join(f"{k} {v}" for k, v in soak.counts.items()))
        print(f"soak: baseline (round {baseline['round']}): rss {baseline['rss_kib'] / 1024:.1f} MiB, "
              f"threads {baseline['threads']}, fds {baseline['fds']}")
        print(f"soak: final (round {final['round']}): rss {final['rss_kib'] / 1024:.1f} MiB "
              f"({rss_growth:+.1f}), threads {final['threads']}, fds {final['fds']}; peak rss {peak:.1f} MiB")
        if final["threads"] > baseline["threads"]:
            problems.append(f"threads grew from {baseline['threads']} to {final['threads']}")
        if final["fds"] > baseline["fds"]:
            problems.append(f"descriptors grew from {baseline['fds']} to {final['fds']}")
        if asan_build(sim.plugin_path()):
            print("soak: AddressSanitizer build: its quarantine holds freed memory, resident memory not judged")
        elif rss_growth > args.rss_margin_mib:
            problems.append(f"resident memory grew by {rss_growth:.1f} MiB (margin {args.rss_margin_mib} MiB)")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(
            {"counts": soak.counts, "samples": soak.samples, "problems": problems}, indent=1))
    for p in problems:
        print("soak: FAILED: " + p, file=sys.stderr)
        ok = False
    print("soak: 1 passed, 0 failed" if ok else "soak: 0 passed, 1 failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
