"""The macOS binary checker must reject what arm64 macOS would refuse to run.

Each case changes a copy of the universal binary named by TESSALINE_MACOS_BINARY
the way a tool run after the linker would, and expects check_binary.py to fail
with the matching complaint; the binary as built must pass.
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_binary.py")
sys.path.insert(0, HERE)
import check_binary  # noqa: E402


def slice_offsets(data):
    """{cpu name: (offset, size)} of each slice."""
    count = struct.unpack_from(">I", data, 4)[0]
    out = {}
    for i in range(count):
        cputype, _sub, offset, size, _align = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        out[check_binary.CPU_NAMES[cputype & 0xFFFFFFFF]] = (offset, size)
    return out


def signature_offset(data, offset):
    for cmd, body in check_binary.load_commands(data[offset:]):
        if cmd == check_binary.LC_CODE_SIGNATURE:
            return struct.unpack_from("<II", body, 8)
    raise AssertionError("no signature")


def flip_code_byte(arch):
    def change(data):
        offset, _ = slice_offsets(data)[arch]
        at = offset + 8192 + 17  # inside the code, past the headers
        data[at] ^= 0xFF
    return change


def flip_entitlements(data):
    # The x86_64 slice's signature holds its (empty) entitlements beside the
    # CodeDirectory, which hashes that blob in special slot -5.
    offset, _ = slice_offsets(data)["x86_64"]
    dataoff, _ = signature_offset(data, offset)
    blob = offset + dataoff
    _magic, _length, count = struct.unpack_from(">III", data, blob)
    for i in range(count):
        slot, at = struct.unpack_from(">II", data, blob + 12 + 8 * i)
        if slot == 5:
            data[blob + at + 40] ^= 0x01  # inside the XML, past the blob's header
            return
    raise AssertionError("the x86_64 signature has no entitlements blob")


CASES = [
    ("arm64 code changed after signing", flip_code_byte("arm64"), "arm64 slice"),
    ("x86_64 code changed after signing", flip_code_byte("x86_64"), "x86_64 slice"),
    ("entitlements changed after signing", flip_entitlements, "special slot -5 is stale"),
]


class CheckBinaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.environ["TESSALINE_MACOS_BINARY"], "rb") as f:
            cls.built = f.read()

    def run_checker(self, data):
        with tempfile.NamedTemporaryFile(suffix="-tessaline-plugin") as f:
            f.write(data)
            f.flush()
            return subprocess.run([sys.executable, CHECKER, f.name], capture_output=True, text=True)

    def test_built_binary_passes(self):
        result = self.run_checker(self.built)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_changes_after_signing_fail(self):
        for name, change, complaint in CASES:
            with self.subTest(name):
                data = bytearray(self.built)
                change(data)
                result = self.run_checker(bytes(data))
                self.assertNotEqual(result.returncode, 0, name)
                self.assertIn(complaint, result.stderr)

    def test_newer_minimum_fails(self):
        with tempfile.NamedTemporaryFile() as f:
            f.write(self.built)
            f.flush()
            result = subprocess.run([sys.executable, CHECKER, f.name, "--minimum", "11.0"], capture_output=True,
                                    text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("needs macOS 12.0.0, later than 11.0", result.stderr)


if __name__ == "__main__":
    unittest.main()
