"""check_release.py must fail on each way a release can be wrong.

Each case copies the release in TESSALINE_DIST (written by scripts/release from
TESSALINE_WINDOWS_EXE and TESSALINE_MACOS_BINARY), spoils one thing, and
expects the checker to name it; the release as written must pass.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_release.py")
PLUGIN = "com.velmora.tessaline.streamDeckPlugin"
FOLDER = "com.velmora.tessaline.sdPlugin/"


def rewrite_zip(path, change):
    """Writes the zip anew, each entry passed through change(info, data) -> (info, data)."""
    with zipfile.ZipFile(path) as z:
        entries = [change(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            z.writestr(info, data)


def manifest_version(dist, version):
    def change(info, data):
        if info.filename == FOLDER + "manifest.json":
            manifest = json.loads(data)
            manifest["Version"] = version
            data = json.dumps(manifest).encode()
        return info, data
    rewrite_zip(os.path.join(dist, PLUGIN), change)


def macos_mode(dist, mode):
    def change(info, data):
        if info.filename == FOLDER + "tessaline-plugin":
            info.external_attr = (0o100000 | mode) << 16
        return info, data
    rewrite_zip(os.path.join(dist, PLUGIN), change)


def tarball_version(dist, version):
    (name,) = [n for n in os.listdir(dist) if n.endswith(".tgz")]
    path = os.path.join(dist, name)
    with tarfile.open(path) as t:
        members = [(m, t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()]
    with tarfile.open(path, "w:gz") as t:
        for member, data in members:
            if member.name == "package/package.json":
                package = json.loads(data)
                package["version"] = version
                data = json.dumps(package).encode()
                member.size = len(data)
            t.addfile(member, io.BytesIO(data) if data is not None else None)


def resum_plugin(dist):
    """After a change to the plugin, its sum is made right again, so only the change shows."""
    subprocess.run("sha256sum %s com.velmora.tessaline-*.tgz > SHA256SUMS" % PLUGIN, shell=True, cwd=dist,
                   check=True)


def wrong_sum(dist):
    path = os.path.join(dist, "SHA256SUMS")
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(("0" if text[0] != "0" else "1") + text[1:])


def notes_without_changes(dist):
    with open(os.path.join(dist, "RELEASE-NOTES.md"), "w") as f:
        f.write("# Tessaline\n")


CASES = [
    ("a wrong sum", wrong_sum, "SHA256SUMS has a wrong sum for " + PLUGIN),
    ("a manifest Version by hand", lambda d: (manifest_version(d, "9.9.9.0"), resum_plugin(d)),
     "the manifest's Version is '9.9.9.0'"),
    ("a tarball of another version", lambda d: (tarball_version(d, "0.0.1"), resum_plugin(d)),
     "the tarball's package.json says 0.0.1"),
    ("a macOS binary that cannot be started", lambda d: (macos_mode(d, 0o644), resum_plugin(d)),
     "unzip -Z shows the macOS binary as '-rw-r--r--"),
    ("notes without the changelog", notes_without_changes, "RELEASE-NOTES.md does not hold"),
]


class CheckReleaseTest(unittest.TestCase):
    def check(self, dist):
        return subprocess.run([sys.executable, CHECKER, dist, "--windows", os.environ["TESSALINE_WINDOWS_EXE"],
                               "--macos", os.environ["TESSALINE_MACOS_BINARY"]], capture_output=True, text=True)

    def copy(self):
        dist = tempfile.mkdtemp(prefix="tessaline-release-")
        self.addCleanup(shutil.rmtree, dist)
        for name in os.listdir(os.environ["TESSALINE_DIST"]):
            path = os.path.join(os.environ["TESSALINE_DIST"], name)
            if os.path.isfile(path):
                shutil.copy(path, dist)
        return dist

    def test_release_as_written_passes(self):
        result = self.check(self.copy())
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_spoiled_releases_fail(self):
        for name, spoil, complaint in CASES:
            with self.subTest(name):
                dist = self.copy()
                spoil(dist)
                result = self.check(dist)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(complaint, result.stderr)


if __name__ == "__main__":
    unittest.main()
