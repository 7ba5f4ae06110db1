#!/usr/bin/python3
"""Checks the universal macOS executable that scripts/build-macos made, which
cannot run here:

    tests/macos/check_binary.py build-macos/tessaline-plugin [--minimum 12.0]

`file` and `llvm-objdump-14 --macho` must see a universal binary of an arm64
and an x86_64 slice. Each slice must load /usr/lib/libSystem.B.dylib and
nothing else (libc++ is linked in), name macOS as its platform with a minimum
no later than --minimum, and carry a code signature whose CodeDirectory hashes
match the slice as it is now: every page up to the signature (4 KiB, or the 16
KiB Zig's linker uses for arm64, as the CodeDirectory says), and the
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
    # Apple's codesign hashes 4 KiB pages; Zig's linker uses the 16 KiB pages of
    # arm64 there, which the kernel takes as the CodeDirectory declares them.
    page = 1 << page_log2
    if page not in (4096, 16384):
        problems.append("the signature's pages are %d bytes, not 4 or 16 KiB" % page)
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
    summary = "%s: %d bytes, loads %s, macOS %s or later, signed%s" % (
        name, len(thin), " ".join(libraries), version_text(build[1]) if build else "?",
        "" if signature else " NOT")
    return summary, ["%s slice %s" % (name, p) for p in problems]


def tool_problems(path, minimum):
    """What `file` and llvm-objdump say, as a second reader of the same headers."""
    problems = []
    described = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
    if not ("Mach-O universal binary with 2 architectures" in described and "x86_64" in described
            and "arm64" in described):
        problems.append("file says: %s" % described.strip())
    fat = subprocess.run(["llvm-objdump-14", "--macho", "--universal-headers", path], capture_output=True, text=True)
    archs = re.findall(r"^architecture (\S+)", fat.stdout, re.M)
    if sorted(archs) != ["arm64", "x86_64"]:
        problems.append("llvm-objdump-14 sees the architectures %s" % archs)
    dumped = subprocess.run(["llvm-objdump-14", "--macho", "--arch=all", "--private-headers", path],
                            capture_output=True, text=True)
    if dumped.returncode != 0:
        return problems + ["llvm-objdump-14 failed: %s" % dumped.stderr.strip()]
    # One part per slice, each opened by "<path> (architecture <name>):".
    parts = re.split(r"^\S.* \(architecture (\S+)\):$", dumped.stdout, flags=re.M)[1:]
    for arch, text in zip(parts[0::2], parts[1::2]):
        commands = re.split(r"^Load command \d+$", text, flags=re.M)
        libraries = [re.search(r"^\s+name (\S+) \(offset", c, re.M).group(1)
                     for c in commands if re.search(r"^\s+cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$",
                                                     c, re.M)]
        if libraries != [SYSTEM_LIBRARY]:
            problems.append("llvm-objdump-14 sees %s load %s" % (arch, libraries))
        minos = re.findall(r"^\s+minos (\S+)", text, re.M)
        if len(minos) != 1 or version_packed(minos[0]) > version_packed(minimum):
            problems.append("llvm-objdump-14 sees %s with the minimum versions %s" % (arch, minos))
        if not re.search(r"^\s+cmd LC_CODE_SIGNATURE$", text, re.M):
            problems.append("llvm-objdump-14 sees no signature in %s" % arch)
    if sorted(parts[0::2]) != ["arm64", "x86_64"]:
        problems.append("llvm-objdump-14 shows the load commands of %s" % parts[0::2])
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
