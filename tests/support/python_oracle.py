"""Python itself as the oracle of the Python-compatibility tests.

Usage: python_oracle.py CASES ANSWERS

Each line of CASES is one case; one answer line per case, in order:
  repr HEX         repr() of the str whose UTF-8 bytes (surrogates allowed) are HEX
  keyerror JSON    str() of the KeyError that a dict raises for the key json.loads(JSON)
  same JSON\tJSON  1 when one dict entry serves both keys, else 0
  printable        the code points str.isprintable() refuses, as "first-last" hex ranges
"""

import json
import sys


def answer(line):
    kind, _, rest = line.partition(" ")
    if kind == "repr":
        return repr(bytes.fromhex(rest).decode("utf-8", "surrogatepass"))
    if kind == "keyerror":
        try:
            {}[json.loads(rest)]
        except KeyError as e:
            return str(e)
        return "(found)"
    if kind == "same":
        a, b = (json.loads(text) for text in rest.split("\t"))
        return "1" if b in {a: None} else "0"
    if kind == "printable":
        ranges, start = [], None
        for cp in range(0x110000):
            refused = not chr(cp).isprintable()
            if refused and start is None:
                start = cp
            elif not refused and start is not None:
                ranges.append("%x-%x" % (start, cp - 1))
                start = None
        if start is not None:
            ranges.append("%x-%x" % (start, 0x10FFFF))
        return " ".join(ranges)
    raise ValueError("unknown case: " + line)


with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as cases, \
        open(sys.argv[2], "w", encoding="utf-8", errors="surrogatepass") as answers:
    for case in cases:
        answers.write(answer(case.rstrip("\n")) + "\n")
