"""Checks the layout Unity needs of the package: a .meta beside every imported
file and folder (and none orphaned), unique guids, and the package.json members
the Package Manager reads; given the tarball scripts/package wrote, that it
carries every file of the package under "package/".
usage: check_package.py PACKAGE_DIR [TARBALL]"""
import json
import pathlib
import re
import sys
import tarfile

root = pathlib.Path(sys.argv[1])
problems = []


def imported(rel):
    return not any(part.endswith("~") for part in rel.parts)


guids = {}
for p in sorted(root.rglob("*")):
    rel = p.relative_to(root)
    if p.suffix == ".meta":
        target = p.with_name(p.name[:-5])
        if not target.exists():
            problems.append(f"{rel}: no file or folder beside it")
        m = re.search(r"^guid: ([0-9a-f]{32})$", p.read_text(), re.M)
        if not m:
            problems.append(f"{rel}: no guid")
        elif m.group(1) in guids:
            problems.append(f"{rel}: guid also in {guids[m.group(1)]}")
        else:
            guids[m.group(1)] = rel
    elif imported(rel) and not p.with_name(p.name + ".meta").exists():
        problems.append(f"{rel}: no .meta")

package = json.loads((root / "package.json").read_text())
for key, want in (("name", "com.velmora.tessaline"), ("displayName", "Tessaline for Stream Deck"), ("unity", "2021.3")):
    if package.get(key) != want:
        problems.append(f"package.json: {key} is {package.get(key)!r}, not {want!r}")
if not re.fullmatch(r"\d+\.\d+\.\d+", package.get("version", "")):
    problems.append(f"package.json: version {package.get('version')!r} is not semver")
# The editor names its package version to the plugin from a constant, so that
# naming it asks nothing of the Package Manager; the two must agree.
m = re.search(r'PackageVersion = "([^"]*)"', (root / "Editor" / "EditorIdentity.cs").read_text())
if not m or m.group(1) != package.get("version"):
    problems.append(f"Editor/EditorIdentity.cs: PackageVersion {m and m.group(1)!r} is not package.json's version {package.get('version')!r}")
for sample in package.get("samples", []):
    if not (root / sample["path"]).is_dir():
        problems.append(f"package.json: sample path {sample['path']} is missing")
# Every assembly is editor-only but the test-support one, which holds the tests'
# behaviours (Unity adds none from an editor-only assembly) and exists only where
# tests are included. Test assemblies follow the Unity Test Framework's rules.
TEST_RULES = {"overrideReferences": True, "precompiledReferences": ["nunit.framework.dll"],
              "autoReferenced": False, "defineConstraints": ["UNITY_INCLUDE_TESTS"], "includePlatforms": ["Editor"]}
for asmdef in root.rglob("*.asmdef"):
    rel = asmdef.relative_to(root)
    d = json.loads(asmdef.read_text())
    if asmdef.stem != d.get("name"):
        problems.append(f"{rel}: the file is not named after the assembly {d.get('name')!r}")
    if "UnityEngine.TestRunner" in d.get("references", []):
        for key, want in TEST_RULES.items():
            if d.get(key) != want:
                problems.append(f"{rel}: a test assembly needs {key} {want!r}, not {d.get(key)!r}")
        if "UnityEditor.TestRunner" not in d["references"]:
            problems.append(f"{rel}: an editor test assembly references UnityEditor.TestRunner")
    elif d.get("includePlatforms") != ["Editor"]:
        if not (d.get("defineConstraints") == ["UNITY_INCLUDE_TESTS"] and d.get("autoReferenced") is False):
            problems.append(f"{rel}: neither editor-only nor test support (UNITY_INCLUDE_TESTS, not auto-referenced)")
# A MonoBehaviour or ScriptableObject must be in a file of its name, or Unity cannot use it.
for script in root.rglob("*.cs"):
    for m in re.finditer(r"\bclass\s+(\w+)\s*:\s*(?:UnityEngine\.)?(MonoBehaviour|ScriptableObject)\b", script.read_text()):
        if m.group(1) != script.stem:
            problems.append(f"{script.relative_to(root)}: the {m.group(2)} {m.group(1)} is not in {m.group(1)}.cs")

if len(sys.argv) > 2:
    with tarfile.open(sys.argv[2]) as tar:
        packed = {m.name for m in tar.getmembers() if m.isfile()}
    files = {"package/" + str(p.relative_to(root)) for p in root.rglob("*") if p.is_file()}
    for missing in sorted(files - packed):
        problems.append(f"{sys.argv[2]}: {missing} is not packed")
    for extra in sorted(packed - files):
        problems.append(f"{sys.argv[2]}: {extra} is not in the package")

if problems:
    sys.exit("check_package: " + "\n  ".join([""] + problems))
print(f"check_package: {len(guids)} .meta files, every imported item has one, guids unique")
