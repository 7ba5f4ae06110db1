"""Seed corpora of the fuzz targets, from the tests' own messages.

Two sources:
- the string literals of the unit tests (tests/unit/*.cpp): JSON texts for
  the reader and the records, and the rows of the dial-step tables for the
  decimal target;
- with --e2e, every message the end-to-end tests send through the simulator,
  recorded while they run against a real plugin (as root inside `unshare -n`,
  since they use port 2245), one sequence per test for the in-process targets.

The result is written as libFuzzer's corpus folders, one file per input named
by its SHA-1: fuzz/corpus/<target>/ in the repository, which scripts/fuzz
reads. With --merge (the folder of built fuzz targets, e.g. build-fuzz/fuzz),
each target keeps only the seeds that add coverage. Run it again when the
tests gain new kinds of message:

    unshare -n sh -c 'ip link set lo up; TESSALINE_PLUGIN=build-soak/tessaline-plugin \
        /usr/bin/python3 fuzz/seeds.py --e2e --merge build-fuzz/fuzz'
"""

import argparse
import ast
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = pathlib.Path(__file__).resolve().parents[1]
UNIT = REPO / "tests" / "unit"
E2E = REPO / "tests" / "e2e"

# Seeds stay small: libFuzzer mutates small inputs fastest, and the large
# messages of the tests (images) only repeat what the small ones show.
MAX_SEED = 16 * 1024
# The in-process targets take runs of messages; a test's run is cut into
# pieces of this size (their -max_len in fuzz/<target>.options).
MAX_RUN = 2048

_RAW = re.compile(r'R"([^(\s]{0,16})\((.*?)\)\1"', re.S)
_PLAIN = re.compile(r'(?<![A-Za-z0-9_)])"((?:[^"\\\n]|\\.)*)"')


def _unescape_cpp(body):
    """A C++ string literal's bytes (the escapes the tests use)."""
    try:
        return ast.literal_eval('b"' + body + '"')
    except (ValueError, SyntaxError):
        return None


def cpp_literals(path):
    """Every string literal of a C++ file as bytes, adjacent literals joined."""
    text = path.read_text("utf-8")
    found = []
    for m in _RAW.finditer(text):
        found.append(m.group(2).encode("utf-8"))
    rest = _RAW.sub('""', text)
    rest = re.sub(r"//[^\n]*", "", rest)
    for m in _PLAIN.finditer(rest):
        b = _unescape_cpp(m.group(1).replace("\\x", "\\x"))
        if b is not None:
            found.append(b)
    return found


def cpp_rows(path):
    """The rows of brace-initialised tables of string literals: {"a", "b", ...}."""
    text = re.sub(r"//[^\n]*", "", path.read_text("utf-8"))
    rows = []
    lit = r'(?:R"\((?:.*?)\)"|"(?:[^"\\\n]|\\.)*")'
    for m in re.finditer(r"\{\s*(" + lit + r"(?:\s*,\s*" + lit + r")+)\s*\}", text, re.S):
        items = []
        for part in re.finditer(lit, m.group(1), re.S):
            s = part.group(0)
            items.append(s[3:-2].encode() if s.startswith('R"(') else _unescape_cpp(s[1:-1]))
        if all(i is not None for i in items):
            rows.append(items)
    return rows


def is_json(b):
    try:
        json.loads(b.decode("utf-8"))
        return True
    except (ValueError, UnicodeDecodeError):
        return False


def unit_seeds():
    seeds = {"json": [], "event_data": [], "unity_response_data": [], "decimal": []}
    for path in sorted(UNIT.glob("*.cpp")):
        lits = [b for b in cpp_literals(path) if len(b) <= MAX_SEED]
        # The reader sees refused texts too: a literal of the JSON tables that
        # fails to parse is an error case of theirs.
        if path.name.startswith("json_"):
            seeds["json"] += [b for b in lits if b.strip()]
        else:
            seeds["json"] += [b for b in lits if is_json(b)]
        if path.name.startswith("records_event_data"):
            seeds["event_data"] += lits
        if path.name.startswith("records_unity_response_data"):
            seeds["unity_response_data"] += lits
        if path.name.startswith("decimal_"):
            for row in cpp_rows(path):
                # value, ticks[, steps], expected: the operands one a line.
                operands = row[:-1] if len(row) >= 3 else row
                seeds["decimal"].append(b"\n".join(operands[:3]))
    return seeds


# ---------------------------------------------------------------- e2e

class _Harvest:
    def __init__(self):
        self.test = None
        self.by_test = {}

    def record(self, tag, text):
        if self.test is None:
            return
        self.by_test.setdefault(self.test, []).append((tag, text))


def e2e_seeds():
    sys.path.insert(0, str(E2E))
    os.chdir(E2E)
    import sim  # noqa: E402  (the simulator the tests use)

    harvest = _Harvest()
    send, send_many = sim._Peer.send, sim._Peer.send_many

    def tag(peer):
        return "S" if isinstance(peer, sim.StreamDeckApp) else "U"

    def patched_send(self, message):
        text = message if isinstance(message, str) else sim.dumps(message)
        harvest.record(tag(self), text)
        return send(self, message)

    def patched_send_many(self, messages):
        for m in messages:
            harvest.record(tag(self), m if isinstance(m, str) else sim.dumps(m))
        return send_many(self, messages)

    sim._Peer.send, sim._Peer.send_many = patched_send, patched_send_many
    run = unittest.TestCase.run

    def patched_run(self, result=None):
        harvest.test = self.id()
        try:
            return run(self, result)
        finally:
            harvest.test = None

    unittest.TestCase.run = patched_run
    suite = unittest.defaultTestLoader.discover(str(E2E), pattern="test_*.py")
    result = unittest.TextTestRunner(verbosity=0, stream=open(os.devnull, "w")).run(suite)
    print(f"e2e: {result.testsRun} tests run, {len(result.failures) + len(result.errors)} failed; "
          f"{len(harvest.by_test)} recorded", file=sys.stderr)

    seeds = {"json": [], "event_data": [], "unity_response_data": [], "dispatch": [], "editor": []}
    for test, items in harvest.by_test.items():
        small = [(t, x.encode("utf-8", "surrogatepass")) for t, x in items
                 if len(x) <= MAX_SEED and "\n" not in x]
        for t, x in small:
            seeds["json"].append(x)
            seeds["event_data" if t == "S" else "unity_response_data"].append(x)
        seeds["dispatch"] += pieces([x for t, x in small if t == "S"])
        if any(t == "U" for t, _ in small):
            seeds["editor"] += pieces([t.encode() + x for t, x in small])
    return seeds


def pieces(lines):
    """Consecutive lines joined into runs of at most MAX_RUN bytes."""
    runs, run = [], b""
    for line in lines:
        if len(line) >= MAX_RUN:
            continue
        if run and len(run) + 1 + len(line) > MAX_RUN:
            runs.append(run)
            run = b""
        run = run + b"\n" + line if run else line
    if run:
        runs.append(run)
    return runs


def write(seeds, out):
    for target, items in seeds.items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        new = 0
        for b in items:
            path = folder / hashlib.sha1(b).hexdigest()
            if not path.exists():
                path.write_bytes(b)
                new += 1
        print(f"{target}: {new} new seeds, {len(list(folder.iterdir()))} in {folder}", file=sys.stderr)


def merge(staged, out, binaries):
    """Replaces each corpus folder by the seeds of `staged` that add coverage."""
    for folder in sorted(staged.iterdir()):
        target = folder.name
        binary = binaries / f"fuzz_{target}"
        dest = out / target
        if not binary.exists():
            print(f"{target}: no {binary}, seeds kept whole", file=sys.stderr)
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(folder, dest)
            continue
        fresh = pathlib.Path(tempfile.mkdtemp(prefix=f"seeds-{target}-"))
        subprocess.run([str(binary), "-merge=1", str(fresh), str(folder)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(dest, ignore_errors=True)
        shutil.move(str(fresh), dest)
        print(f"{target}: {len(list(dest.iterdir()))} seeds after merging", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--e2e", action="store_true", help="also record the end-to-end tests' messages")
    parser.add_argument("--out", default=str(REPO / "fuzz" / "corpus"))
    parser.add_argument("--merge", metavar="DIR", help="folder of the built fuzz targets")
    args = parser.parse_args()
    out = pathlib.Path(args.out).resolve()
    binaries = pathlib.Path(args.merge).resolve() if args.merge else None
    staged = pathlib.Path(tempfile.mkdtemp(prefix="seeds-")) if args.merge else out
    write(unit_seeds(), staged)
    if args.e2e:
        write(e2e_seeds(), staged)
    if args.merge:
        merge(staged, out, binaries)
        shutil.rmtree(staged)


if __name__ == "__main__":
    main()
