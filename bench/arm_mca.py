#!/usr/bin/python3
"""Cycle estimates of libtarn_math's exported functions on ARM cores, from
llvm-mca's scheduling models of the code the cross builds actually contain.

Usage (from the repository root, after building the cross libraries):

  cmake --workflow --preset armv7        # likewise every build builds.toml
                                         # gives llvm-mca models (`mca`)
  /usr/bin/python3 bench/arm_mca.py --json docs/bench/arm-mca.json
  /usr/bin/python3 bench/report.py ... --arm-mca docs/bench/arm-mca.json ...

These are model estimates, not measurements on a device.

What is traced. llvm-mca analyses straight-line code, and the functions have
branches (aliasing tests, axis tests, loops). So the script does not guess a
path: it compiles bench/mca_probe.cpp with the library build's own compiler
and flags (read from the build tree), links it to the built libtarn_math.so,
and runs it under qemu-user with one guest instruction per translation
block, logging every instruction executed. The probe makes one in-band call
of each function:

  identity   tarn_matrix_identity(m);
  copy       tarn_matrix_copy(out, a), two distinct matrices;
  product    tarn_matrix_multiply(out, a, b), three distinct matrices;
  translate  tarn_matrix_translate(m, ...) in place, as every call is;
  rotate     30 degrees about (1, 1, 1), an axis that needs normalising,
             traced from the return of the last call on the path to a C
             library function (a PLT stub) whose name holds "sin", "cos" or
             "trig" (the peers' sincosf) to the function's return: the
             trigonometry is left out, the normalisation, R and the product
             are in. A path with no such call (trigonometry evaluated in the
             library, inline or in a function of its own) is traced whole,
             and the figure says so; likewise rotate@137.5, 137.5 degrees
             about (0.3, -0.5, 0.8), an angle that needs the
             argument reduction;
  scale      tarn_matrix_scale(m, 2, 0.5, -3);
  @fz        the product, translate, the 30-degree rotation, the
             137.5-degree one (rotate@137.5@fz) and scale
             again, called with flush-to-zero set (round to nearest), as a
             thread of a -ffast-math program runs: the path such a caller
             takes, computed in that mode or switched for it;
  pack       tarn_float_to_half on 512 and on 1024 normal-range floats: the
             instructions the longer call runs more often are the block
             loop, and one turn of it, analysed as a loop, gives the steady
             state in cycles per element; on AArch64 the same for
             a plain fcvtn loop, the hardware limit.

A call's path is every instruction of the callee's object (the library, or
the probe program for the peers) executed from the function's entry until
control is back in main, in order, with loops unrolled as they ran; code in
other objects (libc, libm, the dynamic loader) is not part of it. Except
for the rotations traced whole (rotate-whole/*): there the C library's
(libm's) instructions on the path are in too, in builds whose C library
computes cosine and sine on the FPU (FPU_C_LIBRARY: Debian's armhf and
arm64 ones, not the armel soft-float one). They compare tarn's rotation
with glm's, cglm's and peer_double_libm_rotate, the rotation as defined
with the C library's double cos and sin, each whole. The probe runs with
LD_BIND_NOW, so no lazy binding lies on a path. The
instructions come from llvm-objdump's disassembly of the built objects,
whose syntax llvm-mc parses back; branch targets become one label, so a
branch costs its issue slot and never a misprediction. llvm-mca 14's
Cortex-A9 model cannot schedule IT or load/store multiple, so for that
model only those are rewritten into equivalent plain instructions
(rewrite_for_a9); the JSON says so in its model notes.

Figures are llvm-mca's total cycles over 100 back-to-back iterations of the
path, divided by 100: the cost of a call in a loop of independent calls, as
the benchmarks measure it. A path traced from a function's entry is
preceded by the caller's part of such a loop: the argument registers
written from constants (CALLER_SETUP). Without it a value the callee leaves
in an argument register (Clang puts the product's guard result in r1) would
feed the next iteration's loads, a dependency between calls that a real
caller, which sets its arguments afresh, never has. Peers, built into the probe for the same target
with the same flags: the plain product with restrict operands (tarn's
formula and bits), cglm (NEON where __ARM_NEON is defined) and glm.

Every failure (a missing build, tool or package, a trace that does not hold
the expected calls, a loop that takes more than one path) stops the script
with a message saying what to do; it never writes partial figures.
"""

import argparse
import datetime
import json
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ITERATIONS = 100
PACK_SHORT, PACK_LONG = 512, 1024

sys.path.insert(0, str(ROOT / "tools"))
import builds as build_table  # noqa: E402  (tools/builds.py: builds.toml)


def mca_builds():
    """Build (preset) -> (llvm-mca triple, models), for every build of
    builds.toml with llvm-mca models (`mca`), in the table's order."""
    targets, builds = build_table.load()
    return {b["name"]: (targets[b["target"]]["mca_triple"], b["mca"])
            for b in builds if b.get("mca")}


TARGETS = mca_builds()


def cross_tools(build_dir):
    """The Debian triple and qemu-user binary the build used, from its
    CMakeCache.txt: its nm is <triple>-nm, its emulator is found there."""
    cache = (build_dir / "CMakeCache.txt").read_text()
    nm = re.search(r"^CMAKE_NM:FILEPATH=(.*)$", cache, re.M)
    qemu = re.search(r"^TARN_CROSS_QEMU_PATH:FILEPATH=(.*)$", cache, re.M)
    if not nm or not nm.group(1).endswith("-nm") or not qemu:
        fail(f"{build_dir}/CMakeCache.txt names no cross nm (CMAKE_NM) or qemu "
             "(TARN_CROSS_QEMU_PATH); is it a Debian cross build?")
    return Path(nm.group(1)).name[:-len("-nm")], Path(qemu.group(1)).name


# Triples whose C library computes cosine and sine on the FPU. Debian's armel
# one is an ARMv5 soft-float build, many times slower than a device's: the
# rotations traced with the C library's code in are left out there.
FPU_C_LIBRARY = ("arm-linux-gnueabihf", "aarch64-linux-gnu")

# Case -> (object, function, how the path is taken), in the probe's call order.
CALLS = [
    ("identity/tarn", "library", "tarn_matrix_identity", "whole"),
    ("copy/tarn", "library", "tarn_matrix_copy", "whole"),
    ("product/tarn", "library", "tarn_matrix_multiply", "whole"),
    ("translate/tarn", "library", "tarn_matrix_translate", "whole"),
    ("rotate/tarn", "library", "tarn_matrix_rotate", "after-trigonometry"),
    ("scale/tarn", "library", "tarn_matrix_scale", "whole"),
    ("product/reference", "program", "peer_reference_product", "whole"),
    ("rotate/double-libm", "program", "peer_double_libm_rotate", "after-trigonometry"),
    ("product/cglm", "program", "peer_cglm_product", "whole"),
    ("translate/cglm", "program", "peer_cglm_translate", "whole"),
    ("rotate/cglm", "program", "peer_cglm_rotate", "after-trigonometry"),
    ("scale/cglm", "program", "peer_cglm_scale", "whole"),
    ("product/glm", "program", "peer_glm_product", "whole"),
    ("translate/glm", "program", "peer_glm_translate", "whole"),
    ("rotate/glm", "program", "peer_glm_rotate", "after-trigonometry"),
    ("scale/glm", "program", "peer_glm_scale", "whole"),
    ("rotate@137.5/tarn", "library", "tarn_matrix_rotate", "after-trigonometry"),
    ("rotate@137.5/double-libm", "program", "peer_double_libm_rotate", "after-trigonometry"),
    ("rotate@137.5/cglm", "program", "peer_cglm_rotate", "after-trigonometry"),
    ("rotate@137.5/glm", "program", "peer_glm_rotate", "after-trigonometry"),
    ("product@fz/tarn", "library", "tarn_matrix_multiply", "whole"),
    ("translate@fz/tarn", "library", "tarn_matrix_translate", "whole"),
    ("rotate@fz/tarn", "library", "tarn_matrix_rotate", "after-trigonometry"),
    ("rotate@137.5@fz/tarn", "library", "tarn_matrix_rotate", "after-trigonometry"),
    ("scale@fz/tarn", "library", "tarn_matrix_scale", "whole"),
    ("pack/tarn#short", "library", "tarn_float_to_half", "whole"),
    ("pack/tarn#long", "library", "tarn_float_to_half", "whole"),
]
# The packing's hardware limit, a plain fcvtn loop, where the target has
# the conversion in its baseline (AArch64; not armeabi-v7a).
CONVERSION_CALLS = [
    ("pack/fcvtn#short", "program", "peer_fcvtn_pack", "whole"),
    ("pack/fcvtn#long", "program", "peer_fcvtn_pack", "whole"),
]


def calls_for(arch):
    return CALLS + (CONVERSION_CALLS if arch == "aarch64" else [])


# Rotations traced whole with the C library's code on the path (its cosine
# and sine, and whatever else the call runs there), where that library uses
# the FPU: case -> the traced call it is taken from.
WITH_C_LIBRARY = {f"rotate-whole{angle}/{peer}": f"rotate{angle}/{peer}"
                  for angle in ("", "@137.5")
                  for peer in ("tarn", "double-libm", "glm", "cglm")}

# Flags of the library build that only write side files or warn.
DROPPED_FLAG_PREFIXES = ("-W", "-fstack-usage", "-fcallgraph-info", "-Dtarn_math_EXPORTS")


def fail(message):
    sys.exit(f"arm_mca.py: error: {message}")


def run(cmd, **kwargs):
    try:
        return subprocess.run(cmd, check=True, capture_output=True, text=True, **kwargs)
    except FileNotFoundError:
        fail(f"{cmd[0]} not found")
    except subprocess.CalledProcessError as e:
        fail(f"{shlex.join(str(c) for c in cmd)} failed ({e.returncode}):\n{e.stderr.strip()}")


def need_tool(name, package):
    if shutil.which(name) is None:
        fail(f"{name} not found; on Debian: apt-get install {package}")


# --- The library build: where it is, how it was compiled --------------------

def build_dir_for(build, base):
    d = base / build
    lib = d / "src" / "libtarn_math.so"
    if not lib.is_file():
        fail(f"{lib} is missing; build it first: cmake --workflow --preset {build}")
    # Figures of a library older than its sources would describe other code.
    built = lib.stat().st_mtime
    newer = [p for top in ("src", "include") for p in (ROOT / top).rglob("*")
             if p.is_file() and p.stat().st_mtime > built]
    if newer:
        fail(f"{lib} is older than {newer[0].relative_to(ROOT)}; rebuild it: "
             f"cmake --workflow --preset {build}")
    return d, lib


def library_compile_command(build_dir):
    """The compiler and flags the library's own sources were compiled with:
    from compile_commands.json if the build exported it, else from the
    Makefile generator's flags.make."""
    commands = build_dir / "compile_commands.json"
    if commands.is_file():
        for entry in json.loads(commands.read_text()):
            if entry["file"].endswith("src/matrix/multiply.cpp"):
                args = entry.get("arguments") or shlex.split(entry["command"])
                flags, skip = [], False
                for a in args[1:]:
                    if skip:
                        skip = False
                    elif a in ("-o", "-c", "-MF", "-MT", "-MQ"):
                        skip = True
                    elif not a.endswith(".cpp"):
                        flags.append(a)
                return args[0], flags
        fail(f"{commands} has no entry for src/matrix/multiply.cpp")
    flags_make = build_dir / "src" / "CMakeFiles" / "tarn_math.dir" / "flags.make"
    if not flags_make.is_file():
        fail(f"neither {commands} nor {flags_make} exists; configure the build with "
             "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON or the Unix Makefiles generator")
    text = flags_make.read_text()
    compiler = re.search(r"^# compile CXX with (\S+)$", text, re.M)
    values = dict(re.findall(r"^(CXX_\w+) = (.*)$", text, re.M))
    if not compiler or "CXX_FLAGS" not in values:
        fail(f"{flags_make} does not name the C++ compiler and its CXX_FLAGS")
    # A Clang cross build's --target=<triple> (CMAKE_CXX_COMPILER_TARGET) is
    # on the compile rule in build.make, not in flags.make.
    build_make = flags_make.with_name("build.make")
    rule = re.search(r"^\t.*? (--target=\S+) ", build_make.read_text(), re.M) \
        if build_make.is_file() else None
    target = [rule.group(1)] if rule else []
    return compiler.group(1), target + shlex.split(
        " ".join(values.get(k, "") for k in ("CXX_DEFINES", "CXX_INCLUDES", "CXX_FLAGS")))


def probe_flags(library_flags):
    out = []
    for f in library_flags:
        if f.startswith(DROPPED_FLAG_PREFIXES) or f.startswith("-I"):
            continue
        out.append(f)
    return out


def peer_include_dir(work):
    """cglm and glm are host packages of header code; the cross compiler sees
    them through links, never through /usr/include itself."""
    inc = work / "peer-include"
    inc.mkdir()
    for name, package in (("cglm", "libcglm-dev"), ("glm", "libglm-dev")):
        src = Path("/usr/include") / name
        if not src.is_dir():
            fail(f"{src} is missing; on Debian: apt-get install {package}")
        (inc / name).symlink_to(src)
    return inc


# --- ELF facts through the target's binutils --------------------------------

def functions(triple, elf):
    """{name: (start, end)} of the defined functions, Thumb bit cleared (the
    dynamic symbols of a stripped object)."""
    out = {}
    nm = [f"{triple}-nm", "-S", "--defined-only", str(elf)]
    listing = run(nm).stdout
    if not listing.strip():
        listing = run(nm[:1] + ["-D"] + nm[1:]).stdout
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            start, size = int(parts[0], 16) & ~1, int(parts[1], 16)
            out[parts[3]] = (start, start + size)
    return out


def first_load_vaddr(triple, elf):
    for line in run([f"{triple}-readelf", "-lW", str(elf)]).stdout.splitlines():
        parts = line.split()
        if parts and parts[0] == "LOAD":
            return int(parts[2], 16) & ~0xFFF
    fail(f"{elf} has no LOAD segment")


def executable_ranges(triple, elf):
    ranges = []
    for line in run([f"{triple}-readelf", "-SW", str(elf)]).stdout.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)"
                     r"\s+\S+\s+(\S*X\S*)\s", line)
        if m:
            start, size = int(m.group(2), 16), int(m.group(3), 16)
            ranges.append((start, start + size))
    if not ranges:
        fail(f"{elf} has no executable section")
    return ranges


BRANCH_TARGET = re.compile(r"(?:0x)?[0-9a-f]+ <[^>]+>")


def disassembly(elf, arch, triple, thumb):
    """{address: (instruction text, size in bytes)}. llvm-objdump rather than
    binutils' objdump: its syntax is the one llvm-mc parses back."""
    cmd = ["llvm-objdump", "-d", "--no-show-raw-insn", str(elf)]
    if arch == "arm":
        cmd.insert(1, "--mattr=+neon")  # decode NEON wherever it occurs
        if thumb:
            # A stripped C library has no mapping symbols to say which code
            # is Thumb; Debian's armhf one is built as Thumb-2 throughout.
            cmd.insert(1, f"--triple=thumbv7a-{triple.split('-', 1)[1]}")
    insns, addresses = {}, []
    for line in run(cmd).stdout.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s*\t(.*)$", line)
        if m:
            address = int(m.group(1), 16)
            insns[address] = m.group(2)
            addresses.append(address)
    sizes = {a: b - a for a, b in zip(addresses, addresses[1:])}
    return {a: (text, sizes.get(a, 4)) for a, text in insns.items()}


def code_names(triple, elf):
    """{address: name} of every function and PLT stub (sincos@plt), from
    binutils' objdump, which names the stubs where llvm-objdump does not."""
    names = {}
    for line in run([f"{triple}-objdump", "-d", str(elf)]).stdout.splitlines():
        m = re.match(r"([0-9a-f]+) <([^>]+)>:$", line)
        if m:
            names[int(m.group(1), 16)] = m.group(2)
    return names


def to_mca_syntax(text, arch):
    """One disassembled instruction as assembly llvm-mc parses, or None for
    data (literal pools)."""
    comment = "@" if arch == "arm" else "//"
    text = text.split(comment, 1)[0].strip()
    if not text or text.startswith("."):
        return None
    # A branch or address operand "0x1a2 <f+0x3c>" names a place, not a value
    # the model needs: every such operand becomes one label.
    text = BRANCH_TARGET.sub(".Ltraced_target", text)
    # A direct call on the path (a function of the same object, whose
    # instructions follow in the trace) is a branch there: llvm-mca models a
    # call as 100 cycles of latency, which would charge an out-of-line helper
    # (Clang keeps the rotation's cosine and sine in one) far more than its
    # code. Its return (bx lr, ret, pop {pc}) is on the path already.
    mnemonic, _, operands = text.partition("\t") if "\t" in text else text.partition(" ")
    if operands.strip() == ".Ltraced_target" and is_call(mnemonic, arch):
        text = f"b\t{operands.strip()}"
    return text


def is_call(text, arch):
    mnemonic = text.split()[0] if text.split() else ""
    if arch == "arm":
        return re.fullmatch(r"blx?(?:al)?(?:\.[nw])?", mnemonic) is not None
    return mnemonic in ("bl", "blr")


# --- Tracing under qemu -----------------------------------------------------

def qemu_single_insn_flag(qemu):
    help_text = run([qemu, "-h"]).stdout
    if "-one-insn-per-tb" in help_text:
        return "-one-insn-per-tb"
    if "-singlestep" in help_text:
        return "-singlestep"
    fail(f"{qemu} offers neither -one-insn-per-tb nor -singlestep")


def trace(build, triple, qemu, probe, lib_dir, work):
    log = work / f"trace-{build}.log"
    # LD_BIND_NOW: no lazy binding of the C library's functions on a traced path.
    cmd = [qemu, "-L", f"/usr/{triple}", "-E", f"LD_LIBRARY_PATH={lib_dir}", "-E", "LD_BIND_NOW=1",
           qemu_single_insn_flag(qemu), "-d", "exec,nochain", "-D", str(log),
           str(probe), str(PACK_SHORT), str(PACK_LONG)]
    out = run(cmd).stdout
    bases = {}
    for line in out.splitlines():
        m = re.match(r"object (\w+) (?:0x)?([0-9a-f]+) (.*)$", line)
        if m:
            # The C library's path as the guest saw it, under qemu's -L root.
            elf = Path(m.group(3))
            if not elf.is_file() and elf.is_absolute():
                elf = Path(f"/usr/{triple}") / elf.relative_to("/")
            bases[m.group(1)] = (int(m.group(2), 16), elf)
    if set(bases) != {"library", "program", "libm"}:
        fail(f"{probe} did not report where it and the library are loaded:\n{out}")
    pcs = []
    pc_field = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")
    with open(log) as f:
        for line in f:
            m = pc_field.match(line)
            if m:
                pcs.append(int(m.group(1), 16))
    if not pcs:
        fail(f"the qemu log {log} holds no executed instructions")
    return bases, pcs


class Object:
    def __init__(self, triple, arch, elf, base, thumb=False):
        self.elf = elf
        self.bias = base - first_load_vaddr(triple, elf)
        self.functions = functions(triple, elf)
        self.ranges = executable_ranges(triple, elf)
        self.insns = disassembly(elf, arch, triple, thumb)
        self.names = code_names(triple, elf)

    def contains(self, vaddr):
        return any(a <= vaddr < b for a, b in self.ranges)


def segments(pcs, objects, calls):
    """The path of each call main makes into a traced function, in order:
    [(object role, function, [vaddr, ...], [(role, vaddr), ...])]: the
    instructions of the callee's object, and those with the C library's
    (libm's) among them."""
    program, libm = objects["program"], objects["libm"]
    if "main" not in program.functions:
        fail(f"{program.elf} has no symbol 'main'")
    main_start, main_end = program.functions["main"]
    main_start += program.bias
    main_end += program.bias
    entries = {}
    for role, name in {(role, name) for _, role, name, _ in calls}:
        obj = objects[role]
        if name not in obj.functions:
            fail(f"{obj.elf} has no function {name}")
        entries[obj.functions[name][0] + obj.bias] = (role, name)
    out, current = [], None
    for pc in pcs:
        if current is None:
            if pc in entries:
                role, name = entries[pc]
                current = (role, name, [], [])
            else:
                continue
        if main_start <= pc < main_end:
            out.append(current)
            current = None
            continue
        obj = objects[current[0]]
        vaddr = pc - obj.bias
        if obj.contains(vaddr):
            current[2].append(vaddr)
            current[3].append((current[0], vaddr))
        elif libm.contains(pc - libm.bias):
            current[3].append(("libm", pc - libm.bias))
    if current is not None:
        fail(f"the trace ends inside {current[1]}")
    return out


TRIG_NAME = re.compile(r"sin|cos|trig", re.I)

# The caller's argument setup before each call of a path traced from entry:
# the integer (and on AArch64 the float) argument registers, from constants.
CALLER_SETUP = {
    "arm": [f"mov\tr{i}, #0" for i in range(4)],
    "arm-hard": [f"mov\tr{i}, #0" for i in range(4)] + [f"vmov.f32\ts{i}, #1.0" for i in range(4)],
    "aarch64": [f"mov\tx{i}, #0" for i in range(4)] + [f"fmov\ts{i}, #1.0" for i in range(4)],
}


def call_target(text, obj):
    m = re.search(r"0x([0-9a-f]+)", text)
    return obj.names.get(int(m.group(1), 16), f"{m.group(0)}") if m else "an indirect target"


def cut_after_trigonometry(path, obj, arch):
    """The path from the return of its last call to a sine or cosine on, and
    the callee's name; the whole path and None if there is no such call."""
    last = None
    for i, vaddr in enumerate(path):
        text = obj.insns[vaddr][0]
        if not is_call(text, arch):
            continue
        callee = call_target(text, obj)
        if callee.endswith("@plt") and TRIG_NAME.search(callee):
            last = i
    if last is None:
        return path, None
    call = path[last]
    resume = call + obj.insns[call][1]
    for j in range(last + 1, len(path)):
        if path[j] == resume:
            return path[j:], call_target(obj.insns[call][0], obj)
    fail(f"the call at {call:#x} in {obj.elf} never returns in the trace")


def steady_loop(short, long_, elements):
    """One turn of the loop that the longer call runs more often, starting at
    its first instruction, and how many elements one turn handles."""
    c_short, c_long = Counter(short), Counter(long_)
    extra = {a: c_long[a] - c_short.get(a, 0) for a in c_long}
    turns = max(extra.values())
    if turns <= 0 or elements % turns:
        fail(f"no steady loop: {elements} more elements ran {turns} more turns")
    body = {a for a, d in extra.items() if d == turns}
    head = next(a for a in long_ if a in body)
    starts = [i for i, a in enumerate(long_) if a == head]
    mid = len(starts) // 2
    turn = long_[starts[mid]:starts[mid + 1]]
    if set(turn) != body or len(turn) != len(body):
        fail("the packing loop does not take one path on every turn; "
             "the probe's input should be uniform")
    return turn, elements // turns


# --- llvm-mca ---------------------------------------------------------------

# llvm-mca 14's Cortex-A9 model has no scheduling class for IT and cannot
# resolve the variant classes of load/store multiple. For that model only, an
# IT block is analysed as its instructions without their condition (they
# issue either way), and a load/store multiple as the doubleword (or single)
# loads and stores that move the same registers, plus the base update.
A9_REWRITE_CPUS = ("cortex-a9",)
A9_NOTE = ("llvm-mca 14's Cortex-A9 model has no scheduling class for IT and cannot "
           "resolve load/store multiple (push, pop, ldm, vpop); on that model an IT "
           "block is analysed as its instructions without the condition and a load/store "
           "multiple as the doubleword or single loads and stores of the same registers "
           "plus the base update.")
INVERSE_CONDITION = {"eq": "ne", "ne": "eq", "cs": "cc", "cc": "cs", "hs": "lo", "lo": "hs",
                     "mi": "pl", "pl": "mi", "vs": "vc", "vc": "vs", "hi": "ls", "ls": "hi",
                     "ge": "lt", "lt": "ge", "gt": "le", "le": "gt"}
MULTIPLE = re.compile(r"^(push|pop|vpush|vpop|ldm|ldmia|ldmdb|stm|stmia|stmdb|stmea|ldmfd|stmfd|"
                      r"vldmia|vldm|vldmdb|vstmia|vstm|vstmdb)(\.w)?$")


def register_list(text):
    regs = []
    for item in text.split(","):
        item = item.strip()
        m = re.fullmatch(r"([a-z]+)(\d+)-[a-z]+(\d+)", item)
        if m:
            regs += [f"{m.group(1)}{n}" for n in range(int(m.group(2)), int(m.group(3)) + 1)]
        elif item:
            regs.append(item)
    return regs


def expand_multiple(mnemonic, operands):
    m = re.fullmatch(r"(?:(\w+)(!)?,\s*)?\{(.*)\}", operands.strip())
    if not m:
        fail(f"cannot read the load/store multiple '{mnemonic} {operands}'")
    base, writeback, regs = m.group(1) or "sp", m.group(2) or "", register_list(m.group(3))
    if mnemonic in ("push", "vpush", "pop", "vpop"):
        writeback = "!"
    load = mnemonic.startswith(("pop", "vpop", "ldm", "vldm"))
    descending = mnemonic.startswith(("push", "vpush", "stmdb", "stmfd", "ldmdb", "vldmdb",
                                      "vstmdb"))
    width = 8 if regs[0].startswith("d") else 4
    total = width * len(regs)
    first = -total if descending else 0
    out, offset, pending = [], first, list(regs)
    while pending:
        r = pending.pop(0)
        if r.startswith(("d", "s")):
            out.append(f"{'vldr' if load else 'vstr'} {r}, [{base}, #{offset}]")
            offset += width
        elif pending and r != "pc" and pending[0] != "pc":
            out.append(f"{'ldrd' if load else 'strd'} {r}, {pending.pop(0)}, [{base}, #{offset}]")
            offset += 8
        else:
            out.append(f"{'ldr' if load else 'str'} {r}, [{base}, #{offset}]")
            offset += 4
    if writeback:
        update = f"{'sub' if descending else 'add'} {base}, {base}, #{total}"
        # The base moves before a loaded pc takes effect.
        out.insert(len(out) - 1 if load and regs[-1] == "pc" else len(out), update)
    return out


def rewrite_for_a9(texts):
    out, conditions = [], []
    for t in texts:
        mnemonic, _, operands = t.partition("\t") if "\t" in t else t.partition(" ")
        mnemonic = mnemonic.strip()
        it = re.fullmatch(r"it([te]{0,3})", mnemonic)
        if it:
            cond = operands.strip()
            conditions = [cond] + [cond if x == "t" else INVERSE_CONDITION[cond]
                                   for x in it.group(1)]
            continue
        if conditions:
            cond = conditions.pop(0)
            head, dot, tail = mnemonic.partition(".")
            if not head.endswith(cond):
                fail(f"'{t}' in an IT {cond} block does not carry the condition")
            mnemonic = head[: -len(cond)] + dot + tail
            t = f"{mnemonic}\t{operands}"
        if MULTIPLE.match(mnemonic):
            out += expand_multiple(mnemonic, operands)
        else:
            out.append(t)
    return out


def assembly(texts, arch, thumb, cpu):
    lines = []
    if arch == "arm":
        lines += [".syntax unified", ".thumb" if thumb else ".arm"]
        if cpu in A9_REWRITE_CPUS:
            texts = rewrite_for_a9(texts)
    lines.append(".Ltraced_target:")
    lines += ["\t" + t for t in texts]
    return "\n".join(lines) + "\n"


def mca(asm_file, mtriple, mcpu, mattr):
    cmd = ["llvm-mca", f"-mtriple={mtriple}", f"-mcpu={mcpu}", f"-iterations={ITERATIONS}"]
    if mattr:
        cmd.append(f"-mattr={mattr}")
    out = run(cmd + [str(asm_file)]).stdout
    fields = {}
    for key in ("Iterations", "Instructions", "Total Cycles", "Total uOps",
                "Block RThroughput"):
        m = re.search(rf"^{key}:\s+([0-9.]+)", out, re.M)
        if not m:
            fail(f"llvm-mca output for {asm_file} ({mcpu}) lacks '{key}'")
        fields[key] = float(m.group(1))
    return fields


def llvm_mca_version():
    out = run(["llvm-mca", "--version"]).stdout
    m = re.search(r"LLVM version (\S+)", out)
    return m.group(1) if m else out.strip().splitlines()[0]


def compiler_version(compiler):
    return run([compiler, "--version"]).stdout.splitlines()[0]


def git_revision():
    try:
        # The last commit that changed the library's code: the same name for
        # the same code on any branch that carries it.
        rev = subprocess.run(["git", "log", "-1", "--format=%h", "--", "src", "include"],
                             cwd=ROOT, check=True, capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "diff", "--quiet", "HEAD", "--", "src", "include",
                                "bench/mca_probe.cpp"], cwd=ROOT).returncode != 0
        return rev + ("-modified" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def analyse_build(build, build_base, work, keep):
    mtriple, cpus = TARGETS[build]
    build_dir, lib = build_dir_for(build, build_base)
    triple, qemu = cross_tools(build_dir)
    need_tool(f"{triple}-g++", f"g++-{triple}")
    need_tool(qemu, "qemu-user")
    compiler, library_flags = library_compile_command(build_dir)
    flags = probe_flags(library_flags)
    arch = "aarch64" if triple.startswith("aarch64") else "arm"
    thumb = "-mthumb" in flags

    bwork = work / build
    bwork.mkdir()
    probe = bwork / "mca_probe"
    cmd = [compiler, *flags, "-I", str(ROOT / "include"), "-isystem",
           str(peer_include_dir(bwork)), str(ROOT / "bench" / "mca_probe.cpp"),
           "-o", str(probe), "-L", str(lib.parent), "-ltarn_math", "-ldl"]
    run(cmd)

    bases, pcs = trace(build, triple, qemu, probe, lib.parent, bwork)
    objects = {role: Object(triple, arch, lib if role == "library" else elf, base,
                            thumb=role == "libm" and triple == "arm-linux-gnueabihf")
               for role, (base, elf) in bases.items()}
    calls = calls_for(arch)
    paths = segments(pcs, objects, calls)
    expected = [(role, name) for _, role, name, _ in calls]
    if [(r, n) for r, n, _, _ in paths] != expected:
        fail(f"{build}: the trace holds the calls {[(r, n) for r, n, _, _ in paths]}, "
             f"not the probe's {expected}")

    cases = {}
    by_case = {case: (role, how, path) for (case, role, _, how), (_, _, path, _)
               in zip(calls, paths)}
    with_c_library = {case: full for (case, _, _, _), (_, _, _, full) in zip(calls, paths)}
    loops = {}
    for case, role, function, _ in calls:
        if case.endswith("#short"):
            name = case[:-len("#short")]
            turn, elements = steady_loop(by_case[case][2], by_case[f"{name}#long"][2],
                                         PACK_LONG - PACK_SHORT)
            loops[name] = (function, turn, elements)
    for case, role, function, how in calls:
        if case.startswith("pack/"):
            continue
        path = by_case[case][2]
        note, from_entry = "whole call", True
        if how == "after-trigonometry":
            path, callee = cut_after_trigonometry(path, objects[role], arch)
            from_entry = callee is None
            note = (f"from the return of the last call to `{callee}` to the function's return"
                    if callee else "whole call: no call to a C library sine or cosine on the "
                    "path, so the library's own trigonometry is included")
        cases[case] = {"function": function, "unit": "call", "path": note,
                       "path_insns": [(role, v) for v in path], "from_entry": from_entry}
    if triple in FPU_C_LIBRARY:
        functions_of = {case: function for case, _, function, _ in calls}
        for case, traced in WITH_C_LIBRARY.items():
            full = with_c_library[traced]
            in_c_library = sum(1 for role, _ in full if role == "libm")
            cases[case] = {"function": functions_of[traced], "unit": "call",
                           "path": f"whole call, {in_c_library} instructions of it in the C "
                                   "library (cosine and sine)" if in_c_library else
                                   "whole call, none of it in the C library",
                           "path_insns": full, "from_entry": True}
    for name, (function, turn, elements) in loops.items():
        role = "library" if name.endswith("/tarn") else "program"
        cases[name] = {"function": function, "unit": "element",
                       "path": f"one turn of the packing loop ({elements} element"
                               f"{'' if elements == 1 else 's'} per turn), steady state",
                       "elements_per_turn": elements,
                       "path_insns": [(role, v) for v in turn], "from_entry": False}

    mattr = "+neon" if arch == "arm" and "-mfpu=neon" in flags else None
    setup = CALLER_SETUP["arm-hard" if "-mfloat-abi=hard" in flags else arch]
    for case, info in cases.items():
        texts = [t for t in (to_mca_syntax(objects[role].insns[v][0], arch)
                             for role, v in info.pop("path_insns")) if t]
        info["instructions"] = len(texts)
        if info.pop("from_entry"):
            texts = setup + texts
        info["cycles"] = {}
        for cpu in cpus:
            asm = bwork / f"{case.replace('/', '-')}-{cpu}.s"
            asm.write_text(assembly(texts, arch, thumb, cpu))
            if keep:
                keep.mkdir(parents=True, exist_ok=True)
                shutil.copy(asm, keep / f"{build}-{asm.name}")
            r = mca(asm, mtriple, cpu, mattr)
            per = r["Total Cycles"] / r["Iterations"]
            if info["unit"] == "element":
                per /= info["elements_per_turn"]
            info["cycles"][cpu] = round(per, 2)
    return {
        "compiler": compiler_version(compiler),
        "flags": " ".join(f for f in flags if not f.startswith("-D")),
        "mtriple": mtriple,
        "cpus": cpus,
        "cases": cases,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--json", required=True, help="where to write the figures")
    ap.add_argument("--build-base", default=str(ROOT / "build"),
                    help="directory holding the preset builds (default: build/)")
    ap.add_argument("--builds", default=",".join(TARGETS),
                    help=f"comma-separated builds to analyse (default: {','.join(TARGETS)})")
    ap.add_argument("--keep-asm", help="also copy each traced path's assembly here")
    args = ap.parse_args()

    need_tool("llvm-mca", "llvm")
    builds = [b for b in args.builds.split(",") if b]
    for b in builds:
        if b not in TARGETS:
            fail(f"unknown build {b!r}; known: {', '.join(TARGETS)}")
    result = {
        "generator": "bench/arm_mca.py",
        "note": "llvm-mca model estimates, not measurements on a device",
        "llvm_mca": llvm_mca_version(),
        "iterations": ITERATIONS,
        "tarn_source_revision": git_revision(),
        "date": datetime.date.today().isoformat(),
        "model_notes": [A9_NOTE],
        "builds": {},
    }
    with tempfile.TemporaryDirectory(prefix="tarn-mca-") as tmp:
        for b in builds:
            print(f"arm_mca.py: {b}", file=sys.stderr)
            result["builds"][b] = analyse_build(b, Path(args.build_base), Path(tmp),
                                                Path(args.keep_asm) if args.keep_asm else None)
    Path(args.json).parent.mkdir(parents=True, exist_ok=True)
    Path(args.json).write_text(json.dumps(result, indent=2) + "\n")
    print(f"arm_mca.py: wrote {args.json}", file=sys.stderr)


if __name__ == "__main__":
    main()
