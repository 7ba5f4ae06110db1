"""Reference results of the dial steps, computed by Python itself.

Usage: decimal_oracle.py CASES RESULTS

Each line of CASES is a JSON array [kind, value, ticks, steps] with kind
"float", "decimal" or "int". Each line of RESULTS is the JSON array
["ok", text] or ["err", exception class name] of the same case.
"""

import json
import sys
from decimal import Decimal


def step(kind, value, ticks, steps):
    if kind == "float":
        return str(Decimal(value) + ticks * Decimal("0.1"))
    if kind == "decimal":
        return str(Decimal(value) + ticks * Decimal(steps))
    if kind == "int":
        return str(int(value) + ticks)
    raise SystemExit("unknown kind " + repr(kind))


def main(cases_path, results_path):
    with open(cases_path, encoding="utf-8") as cases, \
            open(results_path, "w", encoding="utf-8", newline="\n") as results:
        for line in cases:
            kind, value, ticks, steps = json.loads(line)
            try:
                outcome = ["ok", step(kind, value, ticks, steps)]
            except Exception as e:  # every failure is a result to compare
                outcome = ["err", type(e).__name__]
            results.write(json.dumps(outcome) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
