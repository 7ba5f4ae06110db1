#!/usr/bin/python3
"""Checks the universal macOS executable that scripts/build-macos made, which
cannot run here:

    tests/macos/check_binary.py build-macos/tessaline-plugin [--minimum 12.0]

`file` and `llvm-objdump-14 --macho` must see a universal binary of an arm64
and an x86_64 slice. Each slice must load /usr/lib/libSystem.B.dylib and
nothing else (libc++ is linked in), name macOS as its platform with a minimum
no later than --minimum, and carry a code signature whose CodeDirectory hashes
match the slice as it is now: every 4 KiB page up to the signature, and the
special slots of the blobs beside it. arm64 macOS kills a process whose
signature is missing or stale, which is what a strip after linking leaves.
Prints one line per slice; exits 1 naming every problem found.
"""
import argparse
import hashlib
import re
import struct
import subprocess
import sys

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
CPU_NAMES = {0x0100000C: "arm64", 0x01000007: "x86_64"}
LC_CODE_SIGNATURE = 0x1D
LC_BUILD_VERSION = 0x32
PLATFORM_MACOS = 1
SUPERBLOB_MAGIC = 0xFADE0CC0
CODEDIRECTORY_MAGIC = 0xFADE0C02
CODEDIRECTORY_SLOT = 0
HASH_SHA256 = 2
# Load commands that make dyld load a library.
DYLIB_COMMANDS = {0xC: "LC_LOAD_DYLIB", 0x80000018: "LC_LOAD_WEAK_DYLIB", 0x8000001F: "LC_REEXPORT_DYLIB",
                  0x20: "LC_LAZY_LOAD_DYLIB", 0x80000023: "LC_LOAD_UPWARD_DYLIB"}
SYSTEM_LIBRARY = "/usr/lib/libSystem.B.dylib"


def version_text(packed):
    return "%d.%d.%d" % (packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF)


def version_packed(text):
    parts = [int(p) for p in text.split(".")] + [0, 0]
    return (parts[0] << 16) | (parts[1] << 8) | parts[2]


def slices(data):
    """(cpu name, bytes) of each slice of a universal binary."""
    magic, count = struct.unpack_from(">II", data, 0)
    if magic != FAT_MAGIC:
        raise ValueError("not a universal binary (magic %#x)" % magic)
    out = []
    for i in range(count):
        cputype, _sub, offset, size, _align = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        out.append((CPU_NAMES.get(cputype & 0xFFFFFFFF, "cpu %#x" % cputype), data[offset:offset + size]))
    return out


def load_commands(thin):
    magic, _cpu, _sub, _filetype, ncmds, _size, _flags, _reserved = struct.unpack_from("<IiiIIIII", thin, 0)
    if magic != MH_MAGIC_64:
        raise ValueError("not a 64-bit little-endian Mach-O (magic %#x)" % magic)
    at = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", thin, at)
        yield cmd, thin[at:at + cmdsize]
        at += cmdsize


def signature_problems(thin, dataoff, datasize):
    """What is wrong with the code signature at [dataoff, dataoff + datasize)."""
    blob = thin[dataoff:dataoff + datasize]
    magic, _length, count = struct.unpack_from(">III", blob, 0)
    if magic != SUPERBLOB_MAGIC:
        return ["the signature is no embedded signature (magic %#x)" % magic]
    blobs = {}
    for i in range(count):
        slot, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        _magic, length = struct.unpack_from(">II", blob, offset)
        blobs[slot] = blob[offset:offset + length]
    directory = blobs.get(CODEDIRECTORY_SLOT)
    if directory is None:
        return ["the signature has no CodeDirectory"]
    (magic, _length, _version, _flags, hash_offset, _ident, n_special, n_code, code_limit, hash_size, hash_type,
     _platform, page_log2) = struct.unpack_from(">IIIIIIIIIBBBB", directory, 0)
    if magic != CODEDIRECTORY_MAGIC:
        return ["the CodeDirectory's magic is %#x" % magic]
    if hash_type != HASH_SHA256 or hash_size != 32:
        return ["the CodeDirectory hashes with type %d, size %d, not SHA-256" % (hash_type, hash_size)]
    problems = []
    if code_limit != dataoff:
        problems.append("the signature covers %d bytes, but the code runs to %d" % (code_limit, dataoff))
    page = 1 << page_log2
    if page != 4096:
        problems.append("the signature's pages are %d bytes, not 4096" % page)
    expected_pages = (code_limit + page - 1) // page
    if n_code != expected_pages:
        problems.append("the signature hashes %d pages of %d" % (n_code, expected_pages))
    stale = []
    for i in range(min(n_code, expected_pages)):
        stored = directory[hash_offset + i * hash_size:hash_offset + (i + 1) * hash_size]
        if hashlib.sha256(thin[i * page:min((i + 1) * page, code_limit)]).digest() != stored:
            stale.append(i)
    if stale:
        problems.append("%d stale page hashes, first of page %d" % (len(stale), stale[0]))
    # Special slot -n holds the hash of the blob of type n (requirements, entitlements, ...).
    for slot, content in blobs.items():
        if slot == CODEDIRECTORY_SLOT or slot > n_special:
            continue
        stored = directory[hash_offset - slot * hash_size:hash_offset - (slot - 1) * hash_size]
        if hashlib.sha256(content).digest() != stored:
            problems.append("the hash of special slot -%d is stale" % slot)
    return problems


def check_slice(name, thin, minimum):
    problems, libraries, build, signature = [], [], None, None
    for cmd, body in load_commands(thin):
        if cmd in DYLIB_COMMANDS:
            (name_offset,) = struct.unpack_from("<I", body, 8)
            libraries.append(body[name_offset:].split(b"\0", 1)[0].decode())
        elif cmd == LC_BUILD_VERSION:
            build = struct.unpack_from("<III", body, 8)  # platform, minos, sdk
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", body, 8)  # dataoff, datasize
    if libraries != [SYSTEM_LIBRARY]:
        problems.append("loads %s, not only %s" % (libraries, SYSTEM_LIBRARY))
    if build is None:
        problems.append("has no LC_BUILD_VERSION")
    elif build[0] != PLATFORM_MACOS:
        problems.append("is built for platform %d, not macOS" % build[0])
    elif build[1] > version_packed(minimum):
        problems.append("needs macOS %s, later than %s" % (version_text(build[1]), minimum))
    if signature is None:
        problems.append("has no LC_CODE_SIGNATURE")
    else:
        problems += signature_problems(thin, *signature)
    summary = "%s: %d bytes, loads %s, macOS %s, %d signed pages" % (
        name, len(thin), " ".join(libraries), version_text(build[1]) if build else "?",
        (signature[0] + 4095) // 4096 if signature else 0)
    return summary, ["%s slice %s" % (name, p) for p in problems]


def tool_problems(path, minimum):
    """What `file` and llvm-objdump say, as a second reader of the same headers."""
    problems = []
    described = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
    if not ("Mach-O universal binary with 2 architectures" in described and "x86_64" in described
            and "arm64" in described):
        problems.append("file says: %s" % described.strip())
    dumped = subprocess.run(["llvm-objdump-14", "--macho", "--universal-headers", "--private-headers", path],
                            capture_output=True, text=True)
    if dumped.returncode != 0:
        return problems + ["llvm-objdump-14 failed: %s" % dumped.stderr.strip()]
    archs = re.findall(r"^architecture (\S+)", dumped.stdout, re.M)
    if sorted(archs) != ["arm64", "x86_64"]:
        problems.append("llvm-objdump-14 sees the architectures %s" % archs)
    names = set(re.findall(r"^\s+name (\S+) \(offset", dumped.stdout, re.M))
    if names != {SYSTEM_LIBRARY}:
        problems.append("llvm-objdump-14 sees the libraries %s" % sorted(names))
    minos = re.findall(r"^\s+minos (\S+)", dumped.stdout, re.M)
    if len(minos) != 2 or any(version_packed(m) > version_packed(minimum) for m in minos):
        problems.append("llvm-objdump-14 sees the minimum versions %s" % minos)
    if len(re.findall(r"^\s+cmd LC_CODE_SIGNATURE$", dumped.stdout, re.M)) != 2:
        problems.append("llvm-objdump-14 does not see a signature in each slice")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--minimum", default="12.0", help="the latest minimum macOS allowed (default 12.0)")
    args = parser.parse_args()
    with open(args.binary, "rb") as f:
        data = f.read()
    problems = tool_problems(args.binary, args.minimum)
    try:
        found = slices(data)
    except ValueError as err:
        sys.exit("check_binary: %s: %s" % (args.binary, err))
    names = sorted(name for name, _ in found)
    if names != ["arm64", "x86_64"]:
        problems.append("the slices are %s, not arm64 and x86_64" % names)
    for name, thin in found:
        summary, slice_problems = check_slice(name, thin, args.minimum)
        print("check_binary: " + summary)
        problems += slice_problems
    if problems:
        sys.exit("check_binary: %s:\n  %s" % (args.binary, "\n  ".join(problems)))
    print("check_binary: %s is a universal binary for macOS %s and later, both slices signed" % (args.binary,
                                                                                                args.minimum))


if __name__ == "__main__":
    main()
