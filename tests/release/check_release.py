#!/usr/bin/python3
"""Checks what scripts/release wrote, as a user downloads it:

    tests/release/check_release.py DIST --windows EXE --macos BINARY [--cmake-cache FILE...]

The plugin must carry exactly these two executables, byte for byte, with the macOS
one executable after unzipping (`unzip -Z` shows its mode), and a manifest naming
both platforms; SHA256SUMS must hold the right sums of the plugin and the tarball;
the release notes must be the version's changelog section; and every version (the
manifest's, the Unity package's inside the tarball and in the tree, the tarball's
name, each CMake build's project version) must be the one in VERSION.
"""
import argparse
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLUGIN = "com.velmora.tessaline.streamDeckPlugin"
FOLDER = "com.velmora.tessaline.sdPlugin/"


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def changelog_section(version):
    text = read(os.path.join(ROOT, "unity", "com.velmora.tessaline", "CHANGELOG.md"), "r")
    match = re.search(r"^## \[%s\][^\n]*\n(.*?)(?=^## \[|\Z)" % re.escape(version), text, re.M | re.S)
    return match.group(1).strip() if match else None


def check(args):
    problems = []
    version = read(os.path.join(ROOT, "VERSION"), "r").strip()
    tarball = "com.velmora.tessaline-%s.tgz" % version
    files = [PLUGIN, tarball, "SHA256SUMS", "RELEASE-NOTES.md"]
    missing = [f for f in files if not os.path.isfile(os.path.join(args.dist, f))]
    if missing:
        return ["missing from %s: %s" % (args.dist, ", ".join(missing))]

    sums = {}
    for line in read(os.path.join(args.dist, "SHA256SUMS"), "r").splitlines():
        digest, name = line.split(None, 1)
        sums[name.lstrip("*")] = digest
    if sorted(sums) != sorted([PLUGIN, tarball]):
        problems.append("SHA256SUMS lists %s" % sorted(sums))
    for name, digest in sums.items():
        path = os.path.join(args.dist, name)
        if os.path.isfile(path) and hashlib.sha256(read(path)).hexdigest() != digest:
            problems.append("SHA256SUMS has a wrong sum for %s" % name)

    plugin = os.path.join(args.dist, PLUGIN)
    with zipfile.ZipFile(plugin) as z:
        manifest = json.loads(z.read(FOLDER + "manifest.json"))
        names = set(z.namelist())
        for member, built in (("tessaline-plugin.exe", args.windows), ("tessaline-plugin", args.macos)):
            if FOLDER + member not in names:
                problems.append("the plugin lacks %s" % member)
            elif z.read(FOLDER + member) != read(built):
                problems.append("the plugin's %s is not %s" % (member, built))
    expected = {"Version": version + ".0", "CodePath": "tessaline-plugin.exe",
                "CodePathWin": "tessaline-plugin.exe", "CodePathMac": "tessaline-plugin"}
    for key, value in expected.items():
        if manifest.get(key) != value:
            problems.append("the manifest's %s is %r, not %r" % (key, manifest.get(key), value))
    platforms = sorted(o.get("Platform") for o in manifest.get("OS", []))
    if platforms != ["mac", "windows"]:
        problems.append("the manifest's OS lists %s" % platforms)
    # What unzip makes of the mode: Stream Deck on macOS starts the binary as unpacked.
    listing = subprocess.run(["unzip", "-Z", plugin, FOLDER + "tessaline-plugin"], capture_output=True, text=True)
    if not re.match(r"-rwx", listing.stdout.strip()):
        problems.append("unzip -Z shows the macOS binary as %r" % listing.stdout.strip())

    with tarfile.open(os.path.join(args.dist, tarball)) as t:
        packed = json.load(t.extractfile("package/package.json"))
    tree = json.loads(read(os.path.join(ROOT, "unity", "com.velmora.tessaline", "package.json"), "r"))
    for where, found in (("the tarball's package.json", packed["version"]),
                         ("unity/com.velmora.tessaline/package.json", tree["version"])):
        if found != version:
            problems.append("%s says %s" % (where, found))
    for cache in args.cmake_cache:
        match = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", read(cache, "r"), re.M)
        if not match or match.group(1) != version:
            problems.append("%s has project version %s" % (cache, match and match.group(1)))

    section = changelog_section(version)
    notes = read(os.path.join(args.dist, "RELEASE-NOTES.md"), "r")
    if not section:
        problems.append("CHANGELOG.md has no section for %s" % version)
    elif section not in notes:
        problems.append("RELEASE-NOTES.md does not hold the changelog's section for %s" % version)
    if not problems:
        print("check_release: %s: %s, both executables inside, sums right, every version %s"
              % (args.dist, ", ".join(files), version))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dist")
    parser.add_argument("--windows", required=True)
    parser.add_argument("--macos", required=True)
    parser.add_argument("--cmake-cache", action="append", default=[])
    problems = check(parser.parse_args())
    if problems:
        sys.exit("check_release:\n  " + "\n  ".join(problems))


if __name__ == "__main__":
    main()
