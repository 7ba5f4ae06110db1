"""Python's decimal module as the oracle of the dial steps with "steps", the
reported type and the "min"/"max" bounds.

Usage: step_oracle.py CASES ANSWERS

Each line of CASES is a JSON object {"kind", "settings", "ticks", "reported"};
the answer line is the JSON text of the key's "value" setting after one turn,
or "KeyError" when the turn cannot step. The rules: set-field-property and
invoke-method read "type" (else the reported type); with "steps" the step is
str(Decimal(value) + ticks * Decimal(steps)), else str(int(value) + ticks) for
"int" and str(Decimal(value) + ticks * Decimal("0.1")) for "float". dial-invoke
steps only a truthy value, by "steps", else by 1 or 0.1 as the reported type
says. With both "min" and "max" that convert, neither a NaN and min <= max, the
result is str(min(max(Decimal(result), lo), hi)).
"""

import json
import sys
from decimal import Decimal


def bounded(out, settings):
    if "min" not in settings or "max" not in settings:
        return out
    try:
        lo, hi = Decimal(settings["min"]), Decimal(settings["max"])
        v = Decimal(out)
    except Exception:
        return out
    if lo.is_nan() or hi.is_nan() or v.is_nan() or lo > hi:
        return out
    return str(min(max(v, lo), hi))


def step(kind, settings, ticks, reported):
    if kind == "dial-invoke":
        value = settings.get("value")
        if not value:
            return value
        steps = settings.get("steps", {"int": "1", "float": "0.1"}.get(reported))
        if steps is None:
            raise KeyError("steps")
        return bounded(str(Decimal(value) + ticks * Decimal(steps)), settings)
    kind_type = settings.get("type", reported or None)
    if kind_type is None:
        raise KeyError("type")
    value = settings["value"]
    if "steps" in settings:
        out = str(Decimal(value) + ticks * Decimal(settings["steps"]))
    elif kind_type == "int":
        out = str(int(value) + ticks)
    else:
        out = str(Decimal(value) + ticks * Decimal("0.1"))
    return bounded(out, settings)


def answer(line):
    case = json.loads(line)
    try:
        return json.dumps(step(case["kind"], case["settings"], case["ticks"], case["reported"]))
    except KeyError:
        return "KeyError"


def main():
    with open(sys.argv[1], encoding="utf-8") as cases, \
            open(sys.argv[2], "w", encoding="utf-8") as answers:
        for line in cases:
            answers.write(answer(line.rstrip("\n")) + "\n")


if __name__ == "__main__":
    main()
