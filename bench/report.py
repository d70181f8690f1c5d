#!/usr/bin/python3
"""Turn Google Benchmark JSON from tarn_bench into docs/performance.md and a
packing throughput plot.

Usage (from the repository root, system Python for matplotlib; bench/measure.sh
runs the benchmarks and then this):

  /usr/bin/python3 bench/report.py \\
      --run baseline=docs/bench/baseline.json \\
      --run x86-64-v3=docs/bench/x86-64-v3.json \\
      --run x86-64-v4=docs/bench/x86-64-v4.json \\
      --arm-mca docs/bench/arm-mca.json \\
      --markdown docs/performance.md --plot docs/pack_throughput.png

Each JSON must come from a run with --benchmark_repetitions=N (N >= 2) so
that it holds median aggregates; only medians are reported. Ratios compare
figures from the same run (the same process), never across runs.

--arm-mca adds the ARM section from bench/arm_mca.py's JSON: llvm-mca model
estimates of the cross builds' code, not measurements on a device.

--mode-cost LABEL=JSON and --mode-noise LABEL=JSON (from
bench/measure_mode_cost.sh) and --arm-mca-previous JSON (bench/arm_mca.py run on
the revision before the floating-point mode guard) add the guard's cost in the
default mode.
"""

import argparse
import json
import re
import sys
from pathlib import Path

# What each figure is compared with, and the ratio it must stay at or under,
# per build label. A ratio is tarn's median time over the anchor's. A Clang
# build ("x86-64-v3-clang") has the targets of the same build by GCC.
TARGETS = {
    "baseline": {
        ("product", None): ("cglm", 1.0),
        ("rotate", None): ("glm", 1.2),
        ("rotate-distinct", None): ("glm", 1.2),
        ("pack", 4096): ("F16C-raw", 5.0),
        ("pack", 16 << 20): ("F16C-raw", 1.4),
    },
    # With the hardware conversion for blocks in the normal half range (and
    # zeros), and the integer form for the rest: mixed data (hardly a block
    # in range) against normal data is the cost of that choice, and vertex
    # data (zeros in runs, a few tiny values) what a mesh buffer pays.
    "x86-64-v3": {
        ("product", None): ("cglm", 0.9),
        ("rotate", None): ("glm", 1.2),
        ("rotate-distinct", None): ("glm", 1.2),
        ("pack", 4096): ("F16C-raw", 1.3),
        ("pack", 16 << 20): ("F16C-raw", 1.15),
        ("pack-mixed", 4096): ("tarn normal", 1.5),
        ("pack-vertex", 4096): ("tarn normal", 1.15),
    },
    "x86-64-v4": {
        ("product", None): ("cglm", 0.9),
        ("rotate", None): ("glm", 1.2),
        ("rotate-distinct", None): ("glm", 1.2),
        ("pack", 4096): ("F16C-raw", 0.9),
        ("pack", 16 << 20): ("F16C-raw", 1.15),
        ("pack-mixed", 4096): ("tarn normal", 1.5),
        ("pack-vertex", 4096): ("tarn normal", 1.15),
    },
}

# Why a target is not met, one sentence per case, written beside the table
# wherever the run leaves it unmet. Keyed by (build, case) or by case alone;
# fig(name) is a median of the same run in ns, fmt-ed (per element for
# "pack/...": "pack/tarn/normal/4096"). A run that misses a target no sentence
# explains stops the report: say why before publishing the figure.
UNMET_NOTES = {
    "product": lambda fig: (
        "The product is called through the shared object while cglm is inlined into the "
        f"loop ({fig('product/tarn')} against {fig('product/cglm')} ns here), and on this "
        "virtual machine the product's ratio moves across runs by more than this target's "
        "margin: one run does not decide it."),
    "rotate": lambda fig: (
        "On one angle repeated the peers' float `sincosf` gets faster (glm "
        f"{fig('rotate/glm')} ns here against {fig('rotate-distinct/glm')} ns on distinct "
        "angles) while tarn's rotation does not, so this row is wider than the "
        "distinct-angle one."),
    "rotate-distinct": lambda fig: (
        "What is left of the gap is the double-precision cosine and sine "
        f"({fig('sincos-distinct/tarn')} ns of tarn's {fig('rotate-distinct/tarn')} ns), "
        "which the peers' float `sincosf` does not pay."),
    ("baseline", "pack 4096"): lambda fig: (
        "Without F16C the baseline packing spends 22 vector operations per eight elements "
        f"where the anchor spends one conversion instruction ({fig('pack/tarn/normal/4096')} "
        f"against {fig('pack/F16C-raw/normal/4096')} ns/element on normal data)."),
    "pack 4096": lambda fig: (
        "The packing runs the library's integer rule (flush, saturation, NaN payloads) "
        "where the anchor runs one conversion instruction (here "
        f"{fig('pack/tarn/normal/4096')} ns/element on normal data and "
        f"{fig('pack/tarn/mixed/4096')} on mixed, against the anchor's "
        f"{fig('pack/F16C-raw/normal/4096')}), "
        "and in cache the ratio moves by more than the target's margin across runs on this "
        "virtual machine."),
    "pack 16M": lambda fig: (
        "At 16M elements the time is memory traffic: the kernel takes the same time on "
        f"both data sets in cache ({fig('pack/tarn/normal/4096')} and "
        f"{fig('pack/tarn/mixed/4096')} ns/element at 4096), and the anchors themselves "
        "moved by up to 2× between runs on this virtual machine."),
}


def gcc_label(label):
    """The label of the same build by GCC: the one whose targets apply."""
    return label.removesuffix("-clang")


def unmet_note(label, case, medians):
    """The sentence explaining an unmet target, or a stop."""
    general = case.split(",")[0]
    note = UNMET_NOTES.get((label, general),
                           UNMET_NOTES.get((gcc_label(label), general), UNMET_NOTES.get(general)))
    if note is None:
        fail(f"run {label!r} misses the {case!r} target and UNMET_NOTES in bench/report.py "
             "has no sentence saying why; add one")

    def fig(name):
        parts = name.split("/")
        if parts[0] == "pack":
            return fmt_ns(require(medians, name, label) / int(parts[3]))
        return fmt_ns(require(medians, name, label))
    return note(fig)


MATRIX_OPS = {
    # operation: (peers in column order, anchor, floor references)
    "product": (["cglm", "glm", "Eigen"], "cglm", []),
    "rotate": (["glm", "cglm"], "glm", ["sincos/double", "sincos/double-chained"]),
    "rotate-distinct": (["glm"], "glm", ["sincos-distinct/double", "sincos-distinct/tarn"]),
}
FLOOR_NOTES = {
    "sincos/double": "the double cosine and sine alone, calls independent of each other",
    "sincos/double-chained": "the same, each angle waiting on the previous result: "
                             "the latency a rotation waits on before its first product",
    "sincos-distinct/double": "the C library's double cosine and sine on the same ring of "
                              "65,536 different angles",
    "sincos-distinct/tarn": "the library's own cosine and sine (with their fallback test) "
                            "on that ring",
}
PACK_PEERS = ["FP16", "Imath"]
PACK_LIMITS = ["F16C-raw", "F16C-raw-x4", "memcpy"]
# The targets compare with the plain conversion loop; the same loop unrolled
# four times is shown beside it, since on some cores the plain loop is bound
# by its own loop overhead rather than by the conversion.
PACK_ANCHOR = "F16C-raw"
PACK_ANCHOR_UNROLLED = "F16C-raw-x4"
DATA_SETS = ["normal", "mixed"]
# The packing table also shows the vertex buffer, which runs from before it
# was added to the benchmark lack.
TABLE_DATA_SETS = ["normal", "vertex", "mixed"]

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# A one-minute load average at most this high is the benchmark alone.
IDLE_LOAD = 1.5


def table_builds():
    """The builds of builds.toml (tools/builds.py), for the commands that
    reproduce the figures."""
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
    import builds  # noqa: E402

    return builds.load()[1]


def fail(message):
    sys.exit(f"report.py: error: {message}")


def load_run(path):
    """Median real time per benchmark name, in ns per iteration, and the context."""
    try:
        data = json.loads(Path(path).read_text())
    except (OSError, json.JSONDecodeError) as e:
        fail(f"cannot read benchmark JSON {path}: {e}")
    medians = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        unit = b.get("time_unit", "ns")
        if unit not in TO_NS:
            fail(f"{path}: unknown time unit {unit!r} in {b.get('run_name')}")
        medians[b["run_name"]] = b["cpu_time"] * TO_NS[unit]
    if not medians:
        fail(f"{path} holds no median aggregates; run tarn_bench with "
             "--benchmark_repetitions=N (N >= 2) and --benchmark_out_format=json")
    return medians, data.get("context", {})


def pack_figures(medians):
    """{(impl, data set, size): ns per element}."""
    out = {}
    for name, ns in medians.items():
        parts = name.split("/")
        if len(parts) == 4 and parts[0] == "pack":
            _, impl, data_set, size = parts
            out[(impl, data_set, int(size))] = ns / int(size)
    return out


def fmt_ns(value):
    if value is None:
        return "–"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    if value >= 1:
        return f"{value:.2f}"
    return f"{value:.3f}"


def fmt_ratio(value, digits=2):
    return "–" if value is None else f"{value:.{digits}f}×"


def size_label(n):
    if n >= 1 << 20 and n % (1 << 20) == 0:
        return f"{n >> 20}M"
    return str(n)


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def require(medians, name, label):
    if name not in medians:
        fail(f"run {label!r} has no median for {name!r}; was the benchmark filtered out?")
    return medians[name]


def target_rows(label, medians, packs):
    rows = []
    for (group, size), (anchor, limit) in TARGETS.get(gcc_label(label), {}).items():
        if group in MATRIX_OPS:
            tarn = require(medians, f"{group}/tarn", label)
            base = require(medians, f"{group}/{anchor}", label)
            rows.append((f"{group}", "ns/call", tarn, anchor, base, limit, None))
        elif group in ("pack-mixed", "pack-vertex"):
            data_set = group.split("-")[1]
            tarn = packs.get(("tarn", data_set, size))
            base = packs.get(("tarn", "normal", size))
            if data_set == "vertex" and tarn is None:
                print(f"report.py: run {label!r} has no pack/tarn/vertex/{size} (a run from "
                      "before the vertex data set): no vertex row", file=sys.stderr)
                continue
            if tarn is None or base is None:
                fail(f"run {label!r} lacks pack/tarn for {data_set} or normal/{size}")
            rows.append((f"pack {size_label(size)}, {data_set} against normal", "ns/element",
                         tarn, anchor, base, limit, None))
        else:
            for data_set in DATA_SETS:
                tarn = packs.get(("tarn", data_set, size))
                base = packs.get((anchor, data_set, size))
                if tarn is None or base is None:
                    fail(f"run {label!r} lacks pack/tarn or pack/{anchor} for "
                         f"{data_set}/{size}")
                unrolled = packs.get((PACK_ANCHOR_UNROLLED, data_set, size))
                rows.append((f"pack {size_label(size)}, {data_set}", "ns/element",
                             tarn, anchor, base, limit, ratio(tarn, unrolled)))
    return rows


def context_line(label, context):
    cpus = context.get("num_cpus", "?")
    mhz = context.get("mhz_per_cpu", "?")
    date = context.get("date", "?")
    build = context.get("library_build_type", "?")
    load = context.get("load_avg")
    line = (f"- `{label}`: {date}, {cpus} CPUs at {mhz} MHz, Google Benchmark "
            f"library built as {build}")
    if load:
        line += ", load average " + " / ".join(f"{v:.1f}" for v in load)
        # The benchmark's own thread is about 1 of the one-minute figure.
        if load[0] <= IDLE_LOAD:
            line += " (the benchmark's own thread: the machine otherwise idle)"
        else:
            line += " (more than the benchmark's own thread: the machine was not idle)"
    for key, name in (("tarn_compiler", "compiler"), ("tarn_cpu", "CPU"),
                      ("tarn_pinned_cpu", "pinned to CPU"),
                      ("tarn_revision", "tarn revision"),
                      ("tarn_previous_revision", "compared with revision")):
        if key in context:
            line += f", {name} {context[key]}"
    # Whether the machine was idle is the load figures' to say, not the note's
    # (notes of older runs claim it).
    note = re.sub(r"[;,]?\s*(the )?machine otherwise idle", "", context.get("tarn_note", ""))
    if note:
        line += f". Note: {note}"
    return line


def revisions_line(runs, arm):
    """Which revision each set of figures measured, in one sentence."""
    revisions = {label: context.get("tarn_revision", "?") for label, (_, context) in runs.items()}
    if arm is not None:
        revisions["ARM estimates"] = arm.get("tarn_source_revision", "?")
    if len(set(revisions.values())) == 1:
        return f"Every figure on this page comes from tarn revision {next(iter(revisions.values()))}."
    return ("The figures come from more than one revision: " +
            ", ".join(f"{label} {rev}" for label, rev in revisions.items()) +
            "; compare across them with care.")


def markdown(runs, plot_name, arm=None):
    lines = [
        "# Performance",
        "",
        "<!-- Generated by bench/report.py from the JSON in docs/bench/. Do not edit. -->",
        "",
        "Median time of `tarn_bench` (Google Benchmark) per call or per element, "
        "with every peer measured in the same run. The library is called through "
        "its shared object, as a client calls it; the peers are header code inlined "
        "into the benchmark loop. A ratio is tarn's time over the other's, so "
        "below 1 means tarn is faster. The peers round, fuse and vectorise as they "
        "like and are not bit-exact across targets; they are a cost reference, "
        "not the same functions.",
        "",
        "Runs:",
        "",
    ]
    for label, (_, context) in runs.items():
        lines.append(context_line(label, context))
    lines += [
        "",
        revisions_line(runs, arm),
        "",
        "Reproduce (every x86-64 build, pinned to one CPU, on an otherwise idle "
        "machine if you can; the x86-64-v4 builds only on a CPU with AVX-512). Each "
        "build is made by GCC and, under the same name with `-clang`, by clang-19: "
        "library, benchmark and peers alike.",
        "",
        "```sh",
        f"for p in {' '.join(b['name'] for b in table_builds() if 'bench' in b)}; do",
        "  cmake --workflow --preset $p || break",
        "done",
        "bench/measure.sh 2     # runs them, writes docs/bench/*.json, then this file",
        "```",
        "",
        "## Targets",
        "",
        "Each build's targets are set in `bench/report.py` (`TARGETS`): the baseline, "
        "x86-64-v3 and x86-64-v4 builds each have their own, and a build by Clang is held "
        "to those of the same build by GCC. "
        f"The packing targets are against `{PACK_ANCHOR}`; the last column is tarn's "
        f"ratio to `{PACK_ANCHOR_UNROLLED}`, the same conversion unrolled four times.",
        "",
        "| Build | Case | Unit | tarn | Anchor | Anchor time | Ratio | Target | Met "
        f"| Ratio to {PACK_ANCHOR_UNROLLED} |",
        "|---|---|---|---:|---|---:|---:|---:|:---:|---:|",
    ]
    unmet = []
    for label, (medians, _) in runs.items():
        packs = pack_figures(medians)
        for case, unit, tarn, anchor, base, limit, unrolled in target_rows(label, medians, packs):
            r = ratio(tarn, base)
            met = "yes" if r <= limit else "**no**"
            if r > limit:
                # One sentence per case, for both data sets of a packing size.
                general, _, data_set = case.partition(", ")
                if unmet and unmet[-1][:2] == (label, general):
                    unmet[-1][2].append(data_set)
                else:
                    unmet.append((label, general, [data_set] if data_set else [],
                                  unmet_note(label, case, medians)))
            lines.append(f"| {label} | {case} | {unit} | {fmt_ns(tarn)} | {anchor} | "
                         f"{fmt_ns(base)} | {fmt_ratio(r, 3)} | ≤ {limit:g}× | {met} | "
                         f"{fmt_ratio(unrolled, 3)} |")
    if unmet:
        lines += ["", "Targets not met, and why:", ""]
        lines += [f"- {label}, {case}" + (f" ({', '.join(sets)})" if sets else "") + f": {note}"
                  for label, case, sets, note in unmet]

    lines += ["", "## Matrix operations (ns per call)", ""]
    for op, (peers, anchor, floors) in MATRIX_OPS.items():
        header = ["Build", "tarn"] + peers + floors + ["tarn / best peer", f"tarn / {anchor}"]
        notes = "; ".join(f"`{f}`: {FLOOR_NOTES[f]}" for f in floors)
        lines.append(f"**{op}**" + (f" ({notes})" if notes else ""))
        lines.append("")
        lines.append("| " + " | ".join(header) + " |")
        lines.append("|---|" + "---:|" * (len(header) - 1))
        for label, (medians, _) in runs.items():
            tarn = medians.get(f"{op}/tarn")
            peer_ns = [medians.get(f"{op}/{p}") for p in peers]
            present = [v for v in peer_ns if v is not None]
            best = min(present) if present else None
            cells = [label, fmt_ns(tarn)] + [fmt_ns(v) for v in peer_ns]
            cells += [fmt_ns(medians.get(f)) for f in floors]
            cells += [fmt_ratio(ratio(tarn, best)),
                      fmt_ratio(ratio(tarn, medians.get(f"{op}/{anchor}")))]
            lines.append("| " + " | ".join(cells) + " |")
        lines.append("")

    lines += [
        "## Packing floats to binary16 (ns per element)",
        "",
        "`F16C-raw` is the conversion instruction alone (rounding toward zero, none "
        "of the library's flush, saturation or NaN rules): the hardware limit, as a "
        "plain loop of eight elements per iteration; `F16C-raw-x4` is the same loop "
        "unrolled four times, for cores where the plain loop is bound by its own "
        "loop overhead. "
        "`memcpy` copies the input bytes: the bandwidth limit. FP16 and Imath "
        "round to nearest. `normal` holds values in the normal half range; "
        "`vertex` is a mesh's vertex buffer (interleaved position, normal and UV; "
        "about 5% exact zeros, in runs, and 0.04% values below 2^-14); "
        "`mixed` is a random mix of zeros, subnormals, values that flush or "
        "saturate, infinities and NaNs.",
        "",
        f"![packing throughput]({plot_name})",
        "",
    ]
    impls = ["tarn"] + PACK_PEERS + PACK_LIMITS
    for label, (medians, _) in runs.items():
        packs = pack_figures(medians)
        sizes = sorted({s for (_, _, s) in packs})
        lines.append(f"**{label}**")
        lines.append("")
        header = ["Data", "Elements"] + impls + ["tarn / best peer", f"tarn / {PACK_ANCHOR}",
                                                 f"tarn / {PACK_ANCHOR_UNROLLED}"]
        lines.append("| " + " | ".join(header) + " |")
        lines.append("|---|---:|" + "---:|" * (len(header) - 2))
        for data_set in TABLE_DATA_SETS:
            for size in sizes:
                values = {i: packs.get((i, data_set, size)) for i in impls}
                if data_set == "vertex" and values["tarn"] is None:
                    continue  # a run from before the vertex data set
                peer_values = [values[p] for p in PACK_PEERS if values[p] is not None]
                best = min(peer_values) if peer_values else None
                cells = [data_set, size_label(size)] + [fmt_ns(values[i]) for i in impls]
                cells += [fmt_ratio(ratio(values["tarn"], best)),
                          fmt_ratio(ratio(values["tarn"], values[PACK_ANCHOR])),
                          fmt_ratio(ratio(values["tarn"], values[PACK_ANCHOR_UNROLLED]))]
                lines.append("| " + " | ".join(cells) + " |")
        lines.append("")
    return "\n".join(lines)


def plot(runs, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError as e:
        fail(f"matplotlib is needed for the plot ({e}); on Debian: apt-get install "
             "python3-matplotlib, and run this script with /usr/bin/python3")
    labels = list(runs)
    fig, axes = plt.subplots(len(DATA_SETS), len(labels), figsize=(5.5 * len(labels), 7.5),
                             squeeze=False, sharex=True)
    impls = ["tarn"] + PACK_PEERS + PACK_LIMITS
    styles = {"tarn": dict(color="C3", linewidth=2.5, marker="o"),
              "FP16": dict(color="C0", marker="s"), "Imath": dict(color="C2", marker="^"),
              "F16C-raw": dict(color="k", linestyle="--", marker="x"),
              "F16C-raw-x4": dict(color="0.3", linestyle="-.", marker="+"),
              "memcpy": dict(color="0.5", linestyle=":", marker=".")}
    for col, label in enumerate(labels):
        packs = pack_figures(runs[label][0])
        for row, data_set in enumerate(DATA_SETS):
            ax = axes[row][col]
            for impl in impls:
                points = sorted((s, ns) for (i, d, s), ns in packs.items()
                                if i == impl and d == data_set)
                if points:
                    ax.plot([s for s, _ in points], [1.0 / ns for _, ns in points],
                            label=impl, **styles.get(impl, {}))
            ax.set_xscale("log", base=2)
            ax.set_yscale("log")
            ax.set_title(f"{label}, {data_set} data")
            ax.grid(True, which="both", alpha=0.3)
            if col == 0:
                ax.set_ylabel("elements per ns (higher is faster)")
            if row == len(DATA_SETS) - 1:
                ax.set_xlabel("elements per call")
    handles, names = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, names, loc="lower center", ncol=len(names), frameon=False)
    fig.suptitle("Packing floats to binary16: throughput by size (median)")
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    # No timestamp in the file, so an unchanged run regenerates the same bytes.
    fig.savefig(path, dpi=100, metadata={"Software": None})


# --- ARM cycle estimates from bench/arm_mca.py (llvm-mca models) ------------

ARM_OPERATIONS = [
    # (case prefix, row label)
    ("identity", "identity"),
    ("copy", "copy"),
    ("product", "product"),
    ("translate", "translate"),
    ("rotate", "rotate"),
    ("scale", "scale"),
    ("pack", "pack, per element"),
]
# Model-estimate targets: (case, anchor case, the anchor's name, {core: limit}),
# a ratio of tarn's cycles over the anchor's on the same core and build.
ARM_TARGETS = [
    ("copy/tarn", "identity/tarn", "identity",
     {"cortex-a9": 1.3, "cortex-a53": 1.3, "cortex-a57": 1.3}),
    ("pack/tarn", "pack/fcvtn", "fcvtn loop", {"cortex-a53": 1.6, "cortex-a57": 1.3}),
    ("rotate-whole/tarn", "rotate-whole/double-libm", "double-libm rotation",
     {"cortex-a9": 1.0, "cortex-a53": 1.0, "cortex-a57": 1.0}),
    ("rotate-whole/tarn", "rotate-whole/glm", "glm::rotate",
     {"cortex-a9": 1.15, "cortex-a53": 1.15, "cortex-a57": 1.15}),
]
# The rotation traced whole, the C library's cosine and sine included, where
# that library uses the FPU (bench/arm_mca.py's WITH_C_LIBRARY).
ARM_WHOLE_ROTATIONS = [("tarn", "tarn"), ("double-libm", "double-libm"), ("glm", "glm"),
                       ("cglm", "cglm")]
# Why an ARM target is not met: (build, case, anchor) -> sentence. A missed
# target without one stops the report.
ARM_UNMET_NOTES = {
    ("armv7-clang", "copy/tarn", "identity"):
        "Clang's identity stores its sixteen words as eight doubleword stores; a copy "
        "must also load them, and the Cortex-A9's one load/store unit moves at most two "
        "words a cycle, so copy cannot go below about twice identity there; the "
        "VFP-register form that reaches 1.0x on the A57 model doubles the A9 figure.",
}
ARM_UNMET_NOTES[("armv7-hard-clang", "copy/tarn", "identity")] = \
    ARM_UNMET_NOTES[("armv7-clang", "copy/tarn", "identity")]
ARM_UNMET_NOTES[("aarch64-clang", "rotate-whole/tarn", "glm::rotate")] = (
    "The axis division's spare fourth lane is now kept as written (an empty asm on "
    "the quotients, src/common/compiler_hints.h), since Clang otherwise divides what "
    "the caller left in that lane, which raised exceptions and trapped; that costs "
    "about three cycles on the Cortex-A57 model. Dividing two lanes and one scalar "
    "instead meets the A57 target but takes about a tenth longer on the in-order "
    "Cortex-A53 model, where the four-lane division costs what one does.")
ARM_CORE_NAMES = {"cortex-a9": "Cortex-A9", "cortex-a53": "Cortex-A53",
                  "cortex-a55": "Cortex-A55", "cortex-a57": "Cortex-A57"}


def load_arm_mca(path):
    try:
        data = json.loads(Path(path).read_text())
    except (OSError, json.JSONDecodeError) as e:
        fail(f"cannot read the llvm-mca JSON {path}: {e}")
    if not data.get("builds"):
        fail(f"{path} holds no builds; write it with bench/arm_mca.py")
    for build, b in data["builds"].items():
        for case in ("product/tarn", "product/reference"):
            if case not in b.get("cases", {}):
                fail(f"{path}: build {build!r} lacks {case!r}")
    return data


def fmt_cycles(value):
    if value is None:
        return "–"
    return f"{value:.0f}" if value >= 100 else f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def arm_mca_markdown(data, source):
    lines = [
        "",
        "## ARM cycle estimates (llvm-mca models, not measurements on a device)",
        "",
        "**These are model estimates, not measurements on a device.** llvm-mca "
        f"{data['llvm_mca']} runs the code of the cross builds (`build/armv7`, "
        "`build/armv7-neon`, `build/aarch64`, and `build/armv7-hard`, "
        "`build/armv7-neon-hard`, the same code with floats passed in VFP "
        "registers, against Debian's armhf C library; each by GCC and, in the "
        "`-clang` builds, by Clang) through its scheduling models of "
        "Cortex-A9 and Cortex-A57 (AArch32) and Cortex-A53 and Cortex-A57 "
        "(AArch64). A model knows issue widths, pipelines and latencies; it knows "
        "nothing of caches, branch prediction or the phone's clock, and its "
        "figures can be off by tens of percent. Use them to compare code forms on "
        "one core, not as the time a call takes.",
        "",
        f"From `{source}` (`bench/arm_mca.py`, library sources as of "
        f"{data['tarn_source_revision']}, "
        f"{data['date']}). Cycles per call, or per element for the packing: "
        f"llvm-mca's total cycles over {data['iterations']} back-to-back runs of "
        "the traced path, divided by their number. `plain C` is the library's "
        "product formula with `restrict` operands, compiled by the same compiler "
        "with the same flags: tarn's bits, with no aliasing to honour. cglm (NEON "
        "where the build has it, fusing on AArch64) and glm are built for the same "
        "target with the same flags; they follow their own conventions and are a "
        "cost reference, not the same functions. The last column is tarn's "
        "cycles over the plain C product's on the same core: how many plain "
        "products the call costs. `tarn instructions` is the length of the "
        "traced path (for the packing, of one loop turn).",
        "",
        "What is traced: `bench/mca_probe.cpp`, linked to the built library, "
        "makes one in-band call of each function under qemu-user, which logs "
        "every instruction executed; a call's path is the instructions of the "
        "callee's own object from its entry until it returns, in order, loops "
        "unrolled as they ran, code of other libraries left out. Identity: one "
        "matrix; copy: two distinct matrices; product: three "
        "distinct matrices. Translate, rotate, scale: in place on an ordinary "
        "matrix; rotate by 30° about (1, 1, 1), an axis that needs normalising, "
        "traced after its trigonometry: from the return of its last call to a sine "
        "or cosine (the peers' `sincosf`) to its own return, so the normalisation, "
        "R and the product are in. A rotation with no such call on its path is "
        "traced whole, and the note under its table says so: tarn's, which "
        "evaluates its cosine and sine itself and calls the C library only at a "
        "few listed angles, makes no call at 30°. A path traced from a "
        "function's entry starts each run with the caller's part, the argument "
        "registers set from constants, so that no value the callee leaves in "
        "one feeds the next call; a call to a function of the same object is "
        "analysed as a branch, whose target's instructions follow on the path "
        "(llvm-mca would charge a call 100 cycles). llvm-mca assumes, as it does "
        "by default, that loads and stores never alias: a value stored and loaded "
        "back (GCC builds the rotation's R columns that way, and the peers build "
        "their matrices so) costs the two instructions and no forwarding delay, "
        "which a device may add. "
        "Pack: the loop turn that the call on 1024 floats runs more often than "
        "the call on 512, analysed as a loop (normal-range inputs); on AArch64 "
        "the same for the fcvtn loop.",
        "",
    ]
    for note in data.get("model_notes", []):
        lines += [f"Model note: {note}", ""]
    lines += [
        "Reproduce:",
        "",
        "```sh",
        f"for p in {' '.join(b['name'] for b in table_builds() if b.get('mca'))}; do",
        "  cmake --workflow --preset $p || break",
        "done",
        f"/usr/bin/python3 bench/arm_mca.py --json {source}",
        "```",
        "",
    ]
    lines += ["**Targets** (model estimates: tarn's cycles over the anchor's, same build and "
              "core; `fcvtn loop` is AArch64's conversion instruction alone, eight floats per "
              "turn, rounding as the thread's mode says, with none of the packing's rules: "
              "the hardware limit, built into the probe with the same compiler and flags)", "",
              "| Build | Case | Core | tarn | Anchor | Anchor cycles | Ratio | Target | Met |",
              "|---|---|---|---:|---|---:|---:|---:|:---:|"]
    unmet = {}
    for build, b in data["builds"].items():
        cases = b["cases"]
        for case, anchor_case, anchor, limits in ARM_TARGETS:
            if case not in cases or anchor_case not in cases:
                continue
            for cpu in b["cpus"]:
                if cpu not in limits:
                    continue
                t, a = cases[case]["cycles"][cpu], cases[anchor_case]["cycles"][cpu]
                r = ratio(t, a)
                met = "yes" if r is not None and r <= limits[cpu] else "**no**"
                if met != "yes":
                    note = ARM_UNMET_NOTES.get((build, case, anchor))
                    if note is None:
                        fail(f"{build} misses the {case} target against {anchor} on {cpu} and "
                             "ARM_UNMET_NOTES in bench/report.py has no sentence saying why; "
                             "add one")
                    unmet.setdefault((build, case, anchor), note)
                label = "rotate, whole call" if case == "rotate-whole/tarn" else case.split("/")[0]
                lines.append(f"| {build} | {label} | {ARM_CORE_NAMES.get(cpu, cpu)} | "
                             f"{fmt_cycles(t)} | {anchor} | {fmt_cycles(a)} | {fmt_ratio(r)} | "
                             f"≤ {limits[cpu]:g}× | {met} |")
    lines.append("")
    for (build, case, anchor), note in unmet.items():
        label = "rotate" if case == "rotate-whole/tarn" else case.split("/")[0]
        lines.append(f"- {build}, {label} against {anchor}: {note}")
    if unmet:
        lines.append("")
    lines += whole_rotations(data)
    lines += compiler_comparison(data)
    for build, b in data["builds"].items():
        cases = b["cases"]
        lines += [f"**{build}** ({b['compiler']}; `{b['flags']}`)", ""]
        lines.append("| Operation | Core | tarn | plain C | cglm | glm | tarn / plain C product "
                     "| tarn instructions |")
        lines.append("|---|---|---:|---:|---:|---:|---:|---:|")
        paths = []
        for prefix, label in ARM_OPERATIONS:
            tarn = cases.get(f"{prefix}/tarn")
            if tarn is None:
                continue
            paths.append(f"{label}: {tarn['path']}")
            for cpu in b["cpus"]:
                def cyc(case):
                    c = cases.get(case)
                    return None if c is None else c["cycles"].get(cpu)
                t = cyc(f"{prefix}/tarn")
                reference = cyc(f"{prefix}/reference")
                r = None if prefix == "pack" else ratio(t, cyc("product/reference"))
                cells = [label, ARM_CORE_NAMES.get(cpu, cpu), fmt_cycles(t),
                         fmt_cycles(reference), fmt_cycles(cyc(f"{prefix}/cglm")),
                         fmt_cycles(cyc(f"{prefix}/glm")), fmt_ratio(r),
                         str(tarn["instructions"])]
                lines.append("| " + " | ".join(cells) + " |")
        lines += ["", "Traced path of tarn's functions: " + "; ".join(paths) + ".", ""]
    return lines


def whole_rotations(data):
    """The rotation with its cosine and sine: each build whose C library uses
    the FPU, tarn's whole call against the peers' whole calls."""
    rows = []
    for build, b in data["builds"].items():
        cases = b["cases"]
        if "rotate-whole/tarn" not in cases:
            continue
        for cpu in b["cpus"]:
            t = cases["rotate-whole/tarn"]["cycles"][cpu]
            cells = [build, ARM_CORE_NAMES.get(cpu, cpu)]
            for key, _ in ARM_WHOLE_ROTATIONS:
                c = cases.get(f"rotate-whole/{key}")
                cells.append(fmt_cycles(None if c is None else c["cycles"][cpu]))
            for key in ("double-libm", "glm"):
                c = cases.get(f"rotate-whole/{key}")
                cells.append(fmt_ratio(None if c is None else ratio(t, c["cycles"][cpu])))
            rows.append("| " + " | ".join(cells) + " |")
    if not rows:
        return []
    return [
        "### The rotation with its cosine and sine",
        "",
        "Rotate by 30° about (1, 1, 1), each call traced whole from entry to "
        "return with the C library's code on its path included: the builds whose "
        "C library computes cosine and sine on the FPU (Debian's glibc for armhf "
        "and arm64). Debian's armel C library, which the softfp builds above run "
        "against, is an ARMv5 soft-float build many times slower than a device's, "
        "so the peers' trigonometry is not timed there; armeabi-v7a passes floats "
        "in core registers, the hard-float builds in VFP registers, which changes "
        "a few moves at the call's edges and nothing else of tarn's code. "
        "`double-libm` is the rotation as its definition reads (the C library's "
        "double `cos` and `sin`, which GCC and Clang merge into one `sincos` "
        "call, the axis normalised, R, the plain product), built into the probe "
        "with the same compiler and flags and checked to give tarn's bits; glm "
        "and cglm call the C library's float `sincosf`. Ratios: tarn's cycles "
        "over the peer's, same build and core.",
        "",
        "| Build | Core | tarn | double-libm | glm | cglm | tarn / double-libm | tarn / glm |",
        "|---|---|---:|---:|---:|---:|---:|---:|",
        *rows,
        "",
    ]


def compiler_comparison(data):
    """GCC and Clang side by side: each build that has a `-clang` twin."""
    builds = data["builds"]
    pairs = [(b, f"{b}-clang") for b in builds if f"{b}-clang" in builds]
    if not pairs:
        return []
    lines = [
        "### GCC and Clang",
        "",
        "The same sources and flags, each target built by the triple's GCC and by "
        "Clang against the same C and C++ libraries (the compilers are named "
        "under each build's table below). `/ plain C` divides by the plain C "
        "product of the same compiler.",
        "",
        "| Build | Operation | Core | GCC | Clang | Clang / GCC | GCC / plain C | Clang / plain C |",
        "|---|---|---|---:|---:|---:|---:|---:|",
    ]
    for gcc, clang in pairs:
        g, c = builds[gcc], builds[clang]
        for prefix, label in ARM_OPERATIONS:
            case = f"{prefix}/tarn"
            if case not in g["cases"] or case not in c["cases"]:
                continue
            for cpu in g["cpus"]:
                tg = g["cases"][case]["cycles"].get(cpu)
                tc = c["cases"][case]["cycles"].get(cpu)
                cells = [gcc, label, ARM_CORE_NAMES.get(cpu, cpu), fmt_cycles(tg),
                         fmt_cycles(tc), fmt_ratio(ratio(tc, tg))]
                for b, t in ((g, tg), (c, tc)):
                    r = None if prefix == "pack" else ratio(
                        t, b["cases"]["product/reference"]["cycles"].get(cpu))
                    cells.append(fmt_ratio(r))
                lines.append("| " + " | ".join(cells) + " |")
    return lines + [""]


# --- Cost of the floating-point mode guard -----------------------------------

MODE_COST_FUNCTIONS = ["multiply", "translate", "rotate", "scale"]
# (row label, bench/arm_mca.py case name) of the ARM table.
ARM_MODE_COST_CASES = [("multiply", "product"), ("translate", "translate"), ("rotate", "rotate"),
                       ("rotate at 137.5°", "rotate@137.5"), ("scale", "scale")]


def mode_cost_markdown(x86_runs, noise_runs, arm_current, arm_previous, arm_source,
                       arm_previous_source):
    lines = [
        "",
        "## Cost of the floating-point mode guard",
        "",
        "Every function that computes with floats first checks that the calling "
        "thread is in the default floating-point mode and, only if it is not, "
        "switches for the call (`src/common/float_mode.h`). What the check costs "
        "in the default mode, against the same code without it, from the same "
        "process (x86) or the same llvm-mca (ARM). Target: at most 5% on x86 and "
        "on the ARM models, for every function.",
        "",
    ]
    if x86_runs:
        lines += [
            "### x86-64, measured",
            "",
            "`bench/mode_cost_bench.cpp` times each function of the current library "
            "and of the library without the check (`previous`: the same sources with "
            "the check compiled out), loaded into the same process "
            "with `dlopen`, both called through function pointers in the same loop "
            "(a ring of 16 matrices in L1, as in the tables above), medians of "
            "interleaved repetitions; `bench/measure_mode_cost.sh REVISION` builds "
            "the library of REVISION (here a commit that only compiles the check "
            "out, named in each run's line) with each build's flags and runs it. The last "
            "two columns are the current library called from a thread with "
            "flush-to-zero and denormals-are-zero set, as every thread of a program "
            "linked with `-ffast-math` starts, and that time against the default "
            "mode's (target: at most 1.3): operands that provably meet no subnormal "
            "(`src/matrix/flush_proof.h`; for the rotation also its cosine, sine and "
            "R, tested as they are computed) are computed in that mode, the rest "
            "switch to the default mode and back, which writes MXCSR twice. The "
            "current / its copy column "
            "is the same comparison with a second copy of the current library "
            "in place of the earlier one, from its own run: two copies of the "
            "same code, at other addresses, measure this far apart, so a ratio "
            "inside that spread is no cost that this method can see.",
            "",
        ]
        for label, (medians, context) in x86_runs.items():
            noise = noise_runs.get(label)
            lines += [context_line(label, context), ""]
            if noise:
                lines += [context_line(f"{label}, second copy", noise[1]), ""]
            lines += ["| Function | previous (ns) | current (ns) | current / previous "
                      "| current / its copy | current, caller FTZ+DAZ (ns) "
                      "| FTZ+DAZ / default |",
                      "|---|---:|---:|---:|---:|---:|---:|"]
            for f in MODE_COST_FUNCTIONS:
                prev = require(medians, f"mode-cost/{f}/previous", label)
                cur = require(medians, f"mode-cost/{f}/current", label)
                ftz = medians.get(f"mode-cost/{f}/current-caller-ftz-daz")
                same = None
                if noise:
                    same = ratio(require(noise[0], f"mode-cost/{f}/current", label),
                                 require(noise[0], f"mode-cost/{f}/previous", label))
                lines.append(f"| {f} | {fmt_ns(prev)} | {fmt_ns(cur)} | "
                             f"{fmt_ratio(ratio(cur, prev), 3)} | {fmt_ratio(same, 3)} | "
                             f"{fmt_ns(ftz)} | {fmt_ratio(ratio(ftz, cur), 2)} |")
            lines.append("")
    if arm_current and arm_previous:
        lines += [
            "### ARM, llvm-mca model estimates",
            "",
            f"Cycles per call from `{arm_source}` (current, sources as of "
            f"{arm_current['tarn_source_revision']}) and `{arm_previous_source}` "
            "(the same sources with the check compiled out, so that every export "
            "runs its body directly: `previous` below), both "
            "by `bench/arm_mca.py` with the same llvm-mca; the armv7-neon product "
            "and translate run their vector path without any check. llvm-mca "
            "gives `vmrs`/`mrs` one issue slot and one cycle and cannot time "
            "them: Arm documents that `VMRS` (ARMv7) stalls until every floating-"
            "point operation in flight has completed, which a model does not "
            "show, while AArch64's FPCR holds no flags and its read has nothing "
            "to wait for. The ratios therefore mostly measure the two or three "
            "instructions added to the path and the schedule around them. The "
            "last two columns are the current library called with flush-to-zero "
            "set (FPSCR.FZ, FPCR.FZ; round to nearest), as a thread of a program "
            "linked with `-ffast-math` runs on AArch64 Linux, and that against "
            "the default mode (target: at most 1.3): operands the band tests of "
            "`src/matrix/flush_proof.h` clear are computed in that mode, the "
            "rest switch, and a model times neither the switch's two control "
            "register writes nor what they wait for.",
            "",
            "| Build | Function | Core | previous | current | current / previous "
            "| current, caller FZ | FZ / default |",
            "|---|---|---|---:|---:|---:|---:|---:|",
        ]
        for build, b in arm_current["builds"].items():
            pb = arm_previous["builds"].get(build)
            if pb is None:
                continue
            # The rotation also at 137.5 degrees, past the unreduced range,
            # where a flush-to-zero caller's proof takes other steps.
            for f, name in ARM_MODE_COST_CASES:
                cur = b["cases"].get(f"{name}/tarn")
                prev = pb["cases"].get(f"{name}/tarn")
                flushing = b["cases"].get(f"{name}@fz/tarn", {"cycles": {}})
                if cur is None or prev is None:
                    continue
                for cpu in b["cpus"]:
                    c = cur["cycles"].get(cpu)
                    p = prev["cycles"].get(cpu)
                    z = flushing["cycles"].get(cpu)
                    lines.append(f"| {build} | {f} | {ARM_CORE_NAMES.get(cpu, cpu)} | "
                                 f"{fmt_cycles(p)} | {fmt_cycles(c)} | "
                                 f"{fmt_ratio(ratio(c, p), 3)} | {fmt_cycles(z)} | "
                                 f"{fmt_ratio(ratio(z, c), 2)} |")
        lines.append("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--run", action="append", required=True, metavar="LABEL=JSON",
                        help="a build label (baseline, x86-64-v3, x86-64-v4, each "
                             "optionally with -clang) and its benchmark JSON")
    parser.add_argument("--markdown", required=True, type=Path)
    parser.add_argument("--plot", required=True, type=Path)
    parser.add_argument("--arm-mca", metavar="JSON",
                        help="llvm-mca figures from bench/arm_mca.py: adds the ARM section")
    parser.add_argument("--mode-cost", action="append", default=[], metavar="LABEL=JSON",
                        help="a build label and its tarn_bench_mode_cost JSON "
                             "(bench/measure_mode_cost.sh): adds the mode guard's cost")
    parser.add_argument("--mode-noise", action="append", default=[], metavar="LABEL=JSON",
                        help="the same comparison against a copy of the current library "
                             "(bench/measure_mode_cost.sh), shown beside --mode-cost")
    parser.add_argument("--arm-mca-previous", metavar="JSON",
                        help="bench/arm_mca.py figures of the revision before the mode "
                             "guard, compared with --arm-mca in the same section")
    args = parser.parse_args()
    if args.arm_mca_previous and not args.arm_mca:
        fail("--arm-mca-previous needs --arm-mca to compare with")

    runs = {}
    for spec in args.run:
        label, sep, path = spec.partition("=")
        if not sep or not label or not path:
            fail(f"--run expects LABEL=JSON, got {spec!r}")
        runs[label] = load_run(path)

    try:
        plot_ref = args.plot.resolve().relative_to(args.markdown.resolve().parent)
    except ValueError:
        plot_ref = args.plot.resolve()
    arm = load_arm_mca(args.arm_mca) if args.arm_mca else None
    text = markdown(runs, plot_ref.as_posix(), arm)
    if arm is not None:
        text += "\n".join(arm_mca_markdown(arm, args.arm_mca))
    mode_runs, noise_runs = {}, {}
    for option, specs, into in (("--mode-cost", args.mode_cost, mode_runs),
                                ("--mode-noise", args.mode_noise, noise_runs)):
        for spec in specs:
            label, sep, path = spec.partition("=")
            if not sep or not label or not path:
                fail(f"{option} expects LABEL=JSON, got {spec!r}")
            into[label] = load_run(path)
    if mode_runs or args.arm_mca_previous:
        text += "\n".join(mode_cost_markdown(
            mode_runs, noise_runs,
            arm if args.arm_mca_previous else None,
            load_arm_mca(args.arm_mca_previous) if args.arm_mca_previous else None,
            args.arm_mca, args.arm_mca_previous))
    args.markdown.write_text(text + "\n")
    plot(runs, args.plot)
    print(f"wrote {args.markdown} and {args.plot}")


if __name__ == "__main__":
    main()
