"""Python's hashlib and hmac as the oracle of the digest and proof tests.

Usage: crypto_oracle.py CASES ANSWERS

Each line of CASES is one case; one answer line per case, in order:
  sha256 HEX             hashlib.sha256 of the bytes HEX, as lower-case hex
  hmac KEYHEX MSGHEX     hmac.new(key, message, sha256), as lower-case hex
  proof LABEL KEYHEX NAME CLIENT SERVER
                         the proof answer: HMAC keyed by KEYHEX over
                         LABEL \\n NAME \\n CLIENT \\n SERVER, as lower-case hex
An empty HEX is written "-".
"""

import hashlib
import hmac
import sys


def hex_bytes(text):
    return b"" if text == "-" else bytes.fromhex(text)


def answer(line):
    kind, *rest = line.split(" ")
    if kind == "sha256":
        return hashlib.sha256(hex_bytes(rest[0])).hexdigest()
    if kind == "hmac":
        return hmac.new(hex_bytes(rest[0]), hex_bytes(rest[1]), hashlib.sha256).hexdigest()
    if kind == "proof":
        label, key, name, client, server = rest
        text = "\n".join([label, name, client, server]).encode("ascii")
        return hmac.new(hex_bytes(key), text, hashlib.sha256).hexdigest()
    raise ValueError("unknown case: " + line)


with open(sys.argv[1], encoding="ascii") as cases, open(sys.argv[2], "w", encoding="ascii") as answers:
    for case in cases:
        answers.write(answer(case.rstrip("\n")) + "\n")
