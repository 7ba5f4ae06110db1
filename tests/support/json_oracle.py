"""Python's json module as the oracle of the JSON differential tests.

Usage: json_oracle.py CASES ANSWERS

Each line of CASES is one case, its texts given as hex of their bytes:
  p HEX        parse: answers "ok <json.dumps(json.loads(text))>", "err <JSONDecodeError text>",
               "utf8" (not UTF-8, so never JSON text) or "skip" (beyond Python's own
               limits: integers over its digit limit, nesting past its recursion limit)
  e HEX HEX    equality: answers "eq <a == b> <bool(a)> <bool(b)>" as 0/1 digits, or "skip"
One answer line per case, in order.
"""

import json
import sys


def decode(hex_text):
    return bytes.fromhex(hex_text).decode("utf-8")


def answer_parse(hex_text):
    try:
        text = decode(hex_text)
    except UnicodeDecodeError:
        return "utf8"
    try:
        value = json.loads(text)
        return "ok " + json.dumps(value)
    except json.JSONDecodeError as e:
        return "err " + str(e)
    except (RecursionError, ValueError):
        return "skip"


def answer_equality(hex_a, hex_b):
    # Fresh float objects for NaN: json's own NaN constant is one shared
    # object, and container comparison short-cuts on identity, which would
    # make [NaN] == [NaN] true only by accident of object identity.
    try:
        a = json.loads(decode(hex_a), parse_constant=float)
        b = json.loads(decode(hex_b), parse_constant=float)
    except (RecursionError, ValueError):
        return "skip"
    return "eq %d %d %d" % (a == b, bool(a), bool(b))


def main():
    cases_path, answers_path = sys.argv[1], sys.argv[2]
    with open(cases_path, "r", encoding="ascii") as cases, \
            open(answers_path, "w", encoding="ascii", newline="\n") as answers:
        for line in cases:
            fields = line.split()
            if fields[0] == "p":
                answers.write(answer_parse(fields[1] if len(fields) > 1 else "") + "\n")
            elif fields[0] == "e":
                answers.write(answer_equality(fields[1], fields[2]) + "\n")
            else:
                raise SystemExit("unknown case kind: " + fields[0])


if __name__ == "__main__":
    main()
