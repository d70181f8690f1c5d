#!/usr/bin/python3
"""The builds of builds.toml, and what is made of them.

  tools/builds.py write          write CMakePresets.json and docs/targets.md's tables
  tools/builds.py check          fail, with a diff, if either differs from what write writes
  tools/builds.py ci-stages GROUP
                                 the CI stages of a group, one a line, separated by |:
                                 preset, expected seconds, wrapper, title, and why
                                 the stage cannot run on this machine (empty if it can)
  tools/builds.py bench-runs     the benchmarked builds in report order, one a line:
                                 preset, label, the target's cpu kind, and why this CPU
                                 cannot run it natively (or empty)
  tools/builds.py runs-here BUILD  exit 0 if this CPU can run BUILD's code natively

bench/arm_mca.py imports load() for the builds llvm-mca times.
"""

import difflib
import json
import re
import sys
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE = ROOT / "builds.toml"
PRESETS = ROOT / "CMakePresets.json"
TARGETS_DOC = ROOT / "docs" / "targets.md"
TOOLCHAINS = ROOT / "cmake" / "toolchains"

COMPILERS = ("gcc", "clang-19", "clang-14", "ndk")
KINDS = ("test", "example", "bench", "fuzz")
CPU_KINDS = ("native", "qemu", "native-only", "none")
CI_GROUPS = ("suite", "bench", "guarantees", "fuzz")
BUILD_KEYS = {"name", "target", "compiler", "kind", "tests", "tests_exclude", "isa", "lto",
              "cache", "about", "description", "ci", "bench", "mca", "build_targets", "no_aslr"}
TARGET_KEYS = {"about", "toolchain", "runs", "kernel", "cpu", "mca_triple"}
COMPILER_NAMES = {"gcc": "GCC 12.2", "clang-19": "Clang 19.1", "clang-14": "Clang 14.0",
                  "ndk": "the NDK's Clang"}


def fail(message):
    sys.exit(f"tools/builds.py: error: {message}")


def load():
    """(targets, builds) of builds.toml, checked: a mistake in the table
    stops here with its place, never as a wrong preset."""
    try:
        table = tomllib.loads(TABLE.read_text())
    except (OSError, tomllib.TOMLDecodeError) as e:
        fail(f"cannot read {TABLE.relative_to(ROOT)}: {e}")
    targets, builds = table.get("target", {}), table.get("build", [])
    for name, t in targets.items():
        where = f"[target.{name}]"
        if set(t) - TARGET_KEYS:
            fail(f"{where}: unknown keys {sorted(set(t) - TARGET_KEYS)}")
        for key in ("about", "runs", "kernel", "cpu"):
            if key not in t:
                fail(f"{where} has no {key}")
        if t["cpu"] not in CPU_KINDS:
            fail(f"{where}: cpu must be one of {CPU_KINDS}")
        if "toolchain" in t and not (TOOLCHAINS / t["toolchain"]).is_file():
            fail(f"{where}: no cmake/toolchains/{t['toolchain']}")
    names = set()
    for b in builds:
        where = f"build {b.get('name', '?')!r}"
        if set(b) - BUILD_KEYS:
            fail(f"{where}: unknown keys {sorted(set(b) - BUILD_KEYS)}")
        for key in ("name", "target", "compiler", "kind", "about"):
            if key not in b:
                fail(f"{where} has no {key}")
        if b["name"] in names:
            fail(f"{where} is listed twice")
        names.add(b["name"])
        if b["target"] not in targets:
            fail(f"{where}: no [target.{b['target']}]")
        if b["compiler"] not in COMPILERS:
            fail(f"{where}: compiler must be one of {COMPILERS}")
        if b["kind"] not in KINDS:
            fail(f"{where}: kind must be one of {KINDS}")
        ci = b.get("ci")
        if ci is not None:
            if set(ci) - {"group", "seconds", "title", "native"} or not {"group", "seconds",
                                                                          "title"} <= set(ci):
                fail(f"{where}: ci needs group, seconds and title (and may say native)")
            if ci["group"] not in CI_GROUPS:
                fail(f"{where}: ci group must be one of {CI_GROUPS}")
            if "|" in ci["title"]:
                fail(f"{where}: a ci title cannot hold '|', which separates ci-stages' fields")
        if "mca" in b and "mca_triple" not in targets[b["target"]]:
            fail(f"{where}: llvm-mca models, but [target.{b['target']}] has no mca_triple")
    return targets, builds


# --- CMakePresets.json ------------------------------------------------------

def cache_variables(build, target):
    kind = build["kind"]
    cache = {"CMAKE_BUILD_TYPE": "Release"}
    cache["BUILD_TESTING"] = "ON" if kind == "test" else "OFF"
    cache["TARN_BUILD_EXAMPLES"] = "ON" if kind in ("test", "example") else "OFF"
    if kind == "bench":
        cache["TARN_BUILD_BENCHMARKS"] = "ON"
    if kind == "fuzz":
        cache["TARN_BUILD_FUZZERS"] = "ON"
    compiler = build["compiler"]
    if compiler.startswith("clang"):
        if target["cpu"] == "qemu":
            # The Debian cross toolchains take the Clang driver by name.
            cache["TARN_CROSS_CLANG"] = compiler
        else:
            cache["CMAKE_C_COMPILER"] = compiler
            cache["CMAKE_CXX_COMPILER"] = compiler.replace("clang", "clang++")
    if target["kernel"] != "detected" and not build.get("isa"):
        cache["TARN_EXPECTED_ISA"] = target["kernel"]
    if build.get("isa"):
        cache["TARN_ISA"] = build["isa"]
    if build.get("lto"):
        cache["CMAKE_INTERPROCEDURAL_OPTIMIZATION"] = "ON"
        # GoogleTest's own cmake_minimum_required would leave it out otherwise.
        cache["CMAKE_POLICY_DEFAULT_CMP0069"] = "NEW"
    cache.update(build.get("cache", {}))
    return cache


def presets(targets, builds):
    configure, build_presets, test_presets, workflows = [], [], [], []
    for b in builds:
        t = targets[b["target"]]
        p = {"name": b["name"], "displayName": b["about"]}
        if "description" in b:
            p["description"] = b["description"]
        p["binaryDir"] = "${sourceDir}/build/${presetName}"
        if "toolchain" in t:
            p["toolchainFile"] = "${sourceDir}/cmake/toolchains/" + t["toolchain"]
        p["cacheVariables"] = cache_variables(b, t)
        configure.append(p)
        bp = {"name": b["name"], "configurePreset": b["name"], "jobs": 8}
        if "build_targets" in b:
            bp["targets"] = b["build_targets"]
        build_presets.append(bp)
        if t["cpu"] == "none":
            continue
        label = {"example": "^example$", "bench": "^bench$", "fuzz": "^fuzz$"}.get(b["kind"])
        label = b.get("tests", label)
        tp = {"name": b["name"], "configurePreset": b["name"],
              "output": {"outputOnFailure": True},
              "execution": {"noTestsAction": "error", "jobs": 8}}
        selection = {}
        if label:
            selection["include"] = {"label": label}
        if "tests_exclude" in b:
            selection["exclude"] = {"label": b["tests_exclude"]}
        if selection:
            tp["filter"] = selection
        test_presets.append(tp)
        workflows.append({"name": b["name"], "steps": [
            {"type": step, "name": b["name"]} for step in ("configure", "build", "test")]})
    return {
        "version": 6,
        "cmakeMinimumRequired": {"major": 3, "minor": 25, "patch": 0},
        "vendor": {"tarn_math": {
            "generated": "by tools/builds.py from builds.toml: edit that file and run "
                         "/usr/bin/python3 tools/builds.py write"}},
        "configurePresets": configure,
        "buildPresets": build_presets,
        "testPresets": test_presets,
        "workflowPresets": workflows,
    }


def presets_text(targets, builds):
    """The presets as JSON: configure presets spread out, the build, test and
    workflow presets one a line."""
    doc = presets(targets, builds)
    out = ["{"]
    for key, value in doc.items():
        if key in ("buildPresets", "testPresets", "workflowPresets"):
            lines = [f"    {json.dumps(p)}" for p in value]
            text = "[\n" + ",\n".join(lines) + "\n  ]"
        else:
            text = json.dumps(value, indent=2).replace("\n", "\n  ")
        out.append(f"  {json.dumps(key)}: {text},")
    out[-1] = out[-1].rstrip(",")
    return "\n".join(out) + "\n}\n"


# --- docs/targets.md ----------------------------------------------------------

BEGIN = "<!-- {} table: written by tools/builds.py from builds.toml; edit that file -->"
END = "<!-- end of the {} table -->"


def kernel_of(build, target):
    if build.get("isa"):
        return f"{build['isa']} (forced)"
    return target["kernel"]


def cell(text):
    """Text for a Markdown table cell: a bar would end the cell, even in code."""
    return text.replace("|", "\\|")


def targets_table(targets, builds):
    rows = ["| Target | Code | Kernel path | How the tests run |", "| --- | --- | --- | --- |"]
    for name, t in targets.items():
        rows.append(f"| `{name}` | {cell(t['about'])} | {t['kernel']} | {cell(t['runs'])} |")
    return rows


def builds_table(targets, builds):
    rows = ["| Preset | Target | Compiler | Kernel path | Tests | CI stage (expected s) "
            "| Benchmark run | llvm-mca models |",
            "| --- | --- | --- | --- | --- | --- | --- | --- |"]
    for b in builds:
        t = targets[b["target"]]
        tests = {"example": "the example", "bench": "each benchmark once",
                 "fuzz": "each fuzzer, bounded"}.get(b["kind"], "every test")
        if "tests" in b:
            tests = f"labels `{b['tests']}`"
        if "tests_exclude" in b:
            tests += f" but `{b['tests_exclude']}`"
        if t["cpu"] == "none":
            tests = "none"
        compiler = COMPILER_NAMES[b["compiler"]] + (", LTO" if b.get("lto") else "")
        ci = f"{b['ci']['group']} ({b['ci']['seconds']})" if "ci" in b else ""
        bench = f"`{b['bench']}`" if "bench" in b else ""
        mca = ", ".join(b.get("mca", []))
        rows.append(f"| `{b['name']}` | `{b['target']}` | {compiler} | {kernel_of(b, t)} "
                    f"| {cell(tests)} | {ci} | {bench} | {mca} |")
    return rows


def with_tables(text, targets, builds):
    for name, rows in (("targets", targets_table(targets, builds)),
                       ("builds", builds_table(targets, builds))):
        begin, end = BEGIN.format(name), END.format(name)
        pattern = re.compile(re.escape(begin) + r"\n.*?" + re.escape(end), re.S)
        if not pattern.search(text):
            fail(f"{TARGETS_DOC.relative_to(ROOT)} lacks the lines\n{begin}\n{end}\n"
                 "between which the table goes")
        text = pattern.sub(lambda _: "\n".join([begin, *rows, end]), text)
    return text


# --- What this machine can run ---------------------------------------------

def target_cpu_flags(target):
    """The CPU flags (as /proc/cpuinfo spells them) that the target's
    toolchain file requires, from its set(TARN_TARGET_CPU_FLAGS ...)."""
    if "toolchain" not in target:
        return []
    text = (TOOLCHAINS / target["toolchain"]).read_text()
    m = re.search(r"^set\(TARN_TARGET_CPU_FLAGS ([a-z0-9_ ]+)\)$", text, re.M)
    return m.group(1).split() if m else []


def cpu_flags_here():
    try:
        text = Path("/proc/cpuinfo").read_text()
    except OSError:
        return set()
    m = re.search(r"^flags\s*:(.*)$", text, re.M)
    return set(m.group(1).split()) if m else set()


def why_not_native(target):
    missing = [f for f in target_cpu_flags(target) if f not in cpu_flags_here()]
    return f"this CPU lacks {', '.join(missing)}" if missing else ""


def why_not_here(build, target):
    if target["cpu"] == "native-only" or (target["cpu"] == "native"
                                          and build.get("ci", {}).get("native")):
        why = why_not_native(target)
        if why and target["cpu"] == "native-only":
            why += ", and qemu-user cannot emulate it"
        return why
    return ""


# --- Commands ------------------------------------------------------------

def generated():
    targets, builds = load()
    return {PRESETS: presets_text(targets, builds),
            TARGETS_DOC: with_tables(TARGETS_DOC.read_text(), targets, builds)}


def main():
    args = sys.argv[1:]
    if not args:
        fail("no command; see tools/builds.py's first lines")
    command, rest = args[0], args[1:]
    if command == "write":
        for path, text in generated().items():
            path.write_text(text)
            print(f"wrote {path.relative_to(ROOT)}")
    elif command == "check":
        stale = 0
        for path, text in generated().items():
            now = path.read_text()
            if now != text:
                stale += 1
                rel = str(path.relative_to(ROOT))
                sys.stderr.writelines(list(difflib.unified_diff(
                    now.splitlines(True), text.splitlines(True), rel, rel + " (from builds.toml)"))[:40])
                print(f"tools/builds.py: error: {rel} is not what tools/builds.py writes from "
                      "builds.toml; run /usr/bin/python3 tools/builds.py write and commit",
                      file=sys.stderr)
        if stale:
            sys.exit(1)
        print("CMakePresets.json and docs/targets.md are what builds.toml says")
    elif command == "ci-stages" and len(rest) == 1:
        targets, builds = load()
        if rest[0] not in CI_GROUPS:
            fail(f"unknown CI group {rest[0]!r}; known: {', '.join(CI_GROUPS)}")
        for b in builds:
            ci = b.get("ci")
            if ci and ci["group"] == rest[0]:
                wrapper = "sanitized" if b.get("no_aslr") else ""
                print("|".join([b["name"], str(ci["seconds"]), wrapper, ci["title"],
                                 why_not_here(b, targets[b["target"]])]))
    elif command == "bench-runs" and not rest:
        targets, builds = load()
        for b in builds:
            if "bench" in b:
                t = targets[b["target"]]
                print("|".join([b["name"], b["bench"], t["cpu"], why_not_native(t)]))
    elif command == "runs-here" and len(rest) == 1:
        targets, builds = load()
        build = next((b for b in builds if b["name"] == rest[0]), None)
        if build is None:
            fail(f"no build {rest[0]!r} in builds.toml")
        why = why_not_native(targets[build["target"]])
        if why:
            print(f"{rest[0]}: {why}")
            sys.exit(1)
    else:
        fail(f"unknown command or arguments: {' '.join(args)}")


if __name__ == "__main__":
    main()
