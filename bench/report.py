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
"""

import argparse
import json
import sys
from pathlib import Path

# What each figure is compared with, and the ratio it must stay at or under,
# per build label. A ratio is tarn's median time over the anchor's.
TARGETS = {
    "baseline": {
        ("product", None): ("cglm", 1.0),
        ("rotate", None): ("glm", 1.2),
        ("rotate-distinct", None): ("glm", 1.2),
        ("pack", 4096): ("F16C-raw", 5.0),
        ("pack", 16 << 20): ("F16C-raw", 1.4),
    },
    # With the hardware conversion for blocks in the normal half range, and
    # the integer form for the rest: mixed data (hardly a block in range)
    # against normal data is the cost of that choice.
    "x86-64-v3": {
        ("product", None): ("cglm", 0.9),
        ("rotate", None): ("glm", 1.2),
        ("rotate-distinct", None): ("glm", 1.2),
        ("pack", 4096): ("F16C-raw", 1.3),
        ("pack", 16 << 20): ("F16C-raw", 1.15),
        ("pack-mixed", 4096): ("tarn normal", 1.5),
    },
    "x86-64-v4": {
        ("product", None): ("cglm", 0.9),
        ("rotate", None): ("glm", 1.2),
        ("rotate-distinct", None): ("glm", 1.2),
        ("pack", 4096): ("F16C-raw", 0.9),
        ("pack", 16 << 20): ("F16C-raw", 1.15),
        ("pack-mixed", 4096): ("tarn normal", 1.5),
    },
}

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

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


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
    for (group, size), (anchor, limit) in TARGETS.get(label, {}).items():
        if group in MATRIX_OPS:
            tarn = require(medians, f"{group}/tarn", label)
            base = require(medians, f"{group}/{anchor}", label)
            rows.append((f"{group}", "ns/call", tarn, anchor, base, limit, None))
        elif group == "pack-mixed":
            tarn = packs.get(("tarn", "mixed", size))
            base = packs.get(("tarn", "normal", size))
            if tarn is None or base is None:
                fail(f"run {label!r} lacks pack/tarn for mixed or normal/{size}")
            rows.append((f"pack {size_label(size)}, mixed against normal", "ns/element",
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
    for key, name in (("tarn_cpu", "CPU"), ("tarn_pinned_cpu", "pinned to CPU"),
                      ("tarn_revision", "tarn revision")):
        if key in context:
            line += f", {name} {context[key]}"
    if "tarn_note" in context:
        line += f". Note: {context['tarn_note']}"
    return line


def markdown(runs, plot_name):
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
        "Reproduce (every x86-64 build, pinned to one CPU, on an otherwise idle "
        "machine if you can; the x86-64-v4 build only on a CPU with AVX-512):",
        "",
        "```sh",
        "cmake --workflow --preset bench && cmake --workflow --preset bench-x86-64-v3",
        "cmake --workflow --preset bench-x86-64-v4",
        "bench/measure.sh 2     # runs them, writes docs/bench/*.json, then this file",
        "```",
        "",
        "## Targets",
        "",
        f"The packing targets are against `{PACK_ANCHOR}`; the last column is tarn's "
        f"ratio to `{PACK_ANCHOR_UNROLLED}`, the same conversion unrolled four times.",
        "",
        "| Build | Case | Unit | tarn | Anchor | Anchor time | Ratio | Target | Met "
        f"| Ratio to {PACK_ANCHOR_UNROLLED} |",
        "|---|---|---|---:|---|---:|---:|---:|:---:|---:|",
    ]
    for label, (medians, _) in runs.items():
        packs = pack_figures(medians)
        for case, unit, tarn, anchor, base, limit, unrolled in target_rows(label, medians, packs):
            r = ratio(tarn, base)
            met = "yes" if r <= limit else "**no**"
            lines.append(f"| {label} | {case} | {unit} | {fmt_ns(tarn)} | {anchor} | "
                         f"{fmt_ns(base)} | {fmt_ratio(r, 3)} | ≤ {limit:g}× | {met} | "
                         f"{fmt_ratio(unrolled, 3)} |")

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
        for data_set in DATA_SETS:
            for size in sizes:
                values = {i: packs.get((i, data_set, size)) for i in impls}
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
]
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
        "`build/armv7-neon`, `build/aarch64`) through its scheduling models of "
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
        "or cosine (today the C library's `sincos`; the peers' `sincosf`) to its "
        "own return, so the normalisation, R and the product are in. A rotation "
        "with no such call on its path (trigonometry evaluated inline) is traced "
        "whole, and the note under its table says so. "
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
        "cmake --workflow --preset armv7 && cmake --workflow --preset armv7-neon "
        "&& cmake --workflow --preset aarch64",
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
                lines.append(f"| {build} | {case.split('/')[0]} | {ARM_CORE_NAMES.get(cpu, cpu)} | "
                             f"{fmt_cycles(t)} | {anchor} | {fmt_cycles(a)} | {fmt_ratio(r)} | "
                             f"≤ {limits[cpu]:g}× | {met} |")
    lines.append("")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--run", action="append", required=True, metavar="LABEL=JSON",
                        help="a build label (baseline, x86-64-v3, x86-64-v4) and its "
                             "benchmark JSON")
    parser.add_argument("--markdown", required=True, type=Path)
    parser.add_argument("--plot", required=True, type=Path)
    parser.add_argument("--arm-mca", metavar="JSON",
                        help="llvm-mca figures from bench/arm_mca.py: adds the ARM section")
    args = parser.parse_args()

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
    text = markdown(runs, plot_ref.as_posix())
    if args.arm_mca:
        text += "\n".join(arm_mca_markdown(load_arm_mca(args.arm_mca), args.arm_mca))
    args.markdown.write_text(text + "\n")
    plot(runs, args.plot)
    print(f"wrote {args.markdown} and {args.plot}")


if __name__ == "__main__":
    main()
