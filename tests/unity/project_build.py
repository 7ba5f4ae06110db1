"""Compiles the stand-in project as Unity would, and checks its player build.

The project is tests/unity/project/Assets with the package's samples imported
where the Package Manager puts them (Assets/Samples/<display name>/<version>/
<sample display name>/). Scripts are grouped by Unity's rules: a script belongs
to the assembly definition in its folder or the nearest one above; without one,
a script under a folder named "Editor" goes into Assembly-CSharp-Editor and any
other into Assembly-CSharp.

- Editor: every assembly is compiled with UNITY_EDITOR against the stand-in and
  the package's editor assembly, into OUT/<name>.dll, and OUT/project.json lists
  each one with its sources as asset paths (for the host).
- Player: the assemblies a player build holds (Assembly-CSharp and every asmdef
  that is not editor-only and whose define constraints a player meets) are
  compiled without UNITY_EDITOR, against each other and UnityEngine alone, into
  OUT/player/. The stand-in is one assembly, so "UnityEngine alone" is checked
  on the result: a player assembly that names a type of UnityEditor (or of the
  stand-in's controls) fails, as the build would in Unity.

usage: project_build.py OUT STANDIN_DLL PACKAGE_DIR PACKAGE_EDITOR_DLL
"""
import json
import pathlib
import re
import subprocess
import sys

here = pathlib.Path(__file__).resolve().parent
out, standin, package_dir, package_dll = (pathlib.Path(a).resolve() for a in sys.argv[1:5])
MCS = ["mcs", "-langversion:experimental", "-nologo", "-debug", "-target:library"]
PLAYER_DEFINES = set()  # what a player build defines of the constraints we meet
EDITOR_ONLY_TYPES = re.compile(r"\[UnityStandIn\]((?:UnityEditor|Tessaline\.StandIn)(?:\.\w+)+)")


def project_files():
    """(asset path, file) of every .cs and .asmdef of the project and the imported samples."""
    files = []
    assets = here / "project"
    for p in sorted(assets.rglob("*")):
        if p.suffix in (".cs", ".asmdef"):
            files.append((p.relative_to(assets).as_posix(), p))
    manifest = json.loads((package_dir / "package.json").read_text())
    for sample in manifest.get("samples", []):
        src = package_dir / sample["path"]
        base = f"Assets/Samples/{manifest['displayName']}/{manifest['version']}/{sample['displayName']}"
        for p in sorted(src.rglob("*")):
            if p.suffix in (".cs", ".asmdef"):
                files.append((f"{base}/{p.relative_to(src).as_posix()}", p))
    return files


def group(files):
    """Assemblies by name: {"sources": [(asset, file)], "asmdef": dict or None}."""
    asmdefs = {}
    for asset, p in files:
        if asset.endswith(".asmdef"):
            asmdefs[asset.rsplit("/", 1)[0]] = json.loads(p.read_text())
    assemblies = {}
    for asset, p in files:
        if not asset.endswith(".cs"):
            continue
        folder, owner = asset.rsplit("/", 1)[0], None
        while True:
            if folder in asmdefs:
                owner = asmdefs[folder]
                break
            if "/" not in folder:
                break
            folder = folder.rsplit("/", 1)[0]
        if owner is not None:
            name = owner["name"]
        else:
            name = "Assembly-CSharp-Editor" if "Editor" in asset.split("/")[:-1] else "Assembly-CSharp"
        a = assemblies.setdefault(name, {"sources": [], "asmdef": owner})
        a["sources"].append((asset, p))
    return assemblies


def editor_only(name, a):
    d = a["asmdef"]
    if d is None:
        return name == "Assembly-CSharp-Editor"
    return d.get("includePlatforms") == ["Editor"] or not set(d.get("defineConstraints", [])) <= PLAYER_DEFINES


def order(assemblies):
    """Asmdefs before the predefined assemblies, each after those it references."""
    done, result = set(), []

    def visit(name):
        if name in done or name not in assemblies:
            return
        done.add(name)
        d = assemblies[name]["asmdef"]
        for r in (d or {}).get("references", []):
            visit(r)
        result.append(name)

    for name in sorted(assemblies, key=lambda n: (assemblies[n]["asmdef"] is None, n)):
        visit(name)
    # Assembly-CSharp-Editor references Assembly-CSharp.
    result.sort(key=lambda n: {"Assembly-CSharp": 1, "Assembly-CSharp-Editor": 2}.get(n, 0))
    return result


def references(name, a, built, player):
    d = a["asmdef"]
    if d is not None:
        names = list(d.get("references", []))
    else:
        names = [n for n, b in built.items() if b["auto"]]
        if name == "Assembly-CSharp-Editor" and "Assembly-CSharp" in built:
            names.append("Assembly-CSharp")
    refs = []
    for n in names:
        if n in built:
            refs.append(built[n]["dll"])
        elif n == "Velmora.Tessaline.Editor" and not player:
            refs.append(package_dll)
    if not player and d is None:
        refs.append(package_dll)  # auto-referenced by every predefined assembly in the editor
    return refs


def compile_all(assemblies, player):
    target = out / "player" if player else out
    target.mkdir(parents=True, exist_ok=True)
    built, problems = {}, []
    for name in order(assemblies):
        a = assemblies[name]
        if player and editor_only(name, a):
            continue
        dll = target / f"{name}.dll"
        refs = references(name, a, built, player)
        cmd = MCS + [f"-r:{standin}"] + [f"-r:{r}" for r in refs] + [f"-out:{dll}"]
        if not player:
            cmd.append("-define:UNITY_EDITOR")
        cmd += [str(p) for _, p in a["sources"]]
        run = subprocess.run(cmd, capture_output=True, text=True)
        if run.returncode != 0:
            problems.append(f"{name}: does not compile" + (" for a player" if player else "") + ":\n"
                            + (run.stdout + run.stderr).strip())
            continue
        if player:
            il = subprocess.run(["ikdasm", str(dll)], capture_output=True, text=True, check=True).stdout
            named = sorted(set(m.group(1) for m in EDITOR_ONLY_TYPES.finditer(il)))
            if named:
                problems.append(f"{name}: a player assembly that uses the editor: " + ", ".join(named))
        d = a["asmdef"]
        built[name] = {"dll": dll, "auto": d is not None and d.get("autoReferenced", True) and not editor_only(name, a)}
    return built, problems


assemblies = group(project_files())
built, problems = compile_all(assemblies, player=False)
if problems:
    sys.exit("project_build: the editor cannot compile the project:\n" + "\n".join(problems))
(out / "project.json").write_text(json.dumps(
    [{"name": n, "dll": built[n]["dll"].name, "sources": [s for s, _ in assemblies[n]["sources"]]} for n in built],
    indent=1) + "\n")
player, problems = compile_all(assemblies, player=True)
if problems:
    sys.exit("project_build: the player build fails:\n" + "\n".join(problems))
print("project_build: editor assemblies " + ", ".join(built) + "; player build of " + ", ".join(player) + " compiles")
