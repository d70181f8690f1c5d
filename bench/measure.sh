#!/usr/bin/env bash
# Measures the x86-64 builds that builds.toml benchmarks (its `bench` labels),
# pinned to one CPU, and regenerates docs/performance.md and
# docs/pack_throughput.png from the new JSON (bench/report.sh). A build this
# CPU cannot run natively (x86-64-v4 without AVX-512) is not measured, and
# its old run is removed rather than reported beside runs from another CPU.
#
#   cmake --workflow --preset NAME    # for each benchmarked build
#   bench/measure.sh [cpu]            # default cpu 2
#
# Each build is measured as GCC makes it and as clang-19 does (the -clang
# presets), the label of the latter ending in -clang.
#
# TARN_BENCH_NOTE (optional, no commas) is stored in the runs' context and
# shown in the report, e.g. what the measured revision lacks. Whether the
# machine was otherwise idle is not for the note: the report says it from
# the load average the run recorded.
set -euo pipefail
cd "$(dirname "$0")/.."

cpu=${1:-2}
repetitions=${TARN_BENCH_REPETITIONS:-9}
rev=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- src include bench || rev="$rev-modified"
family=$(awk -F': ' '/^cpu family/ {print $2; exit}' /proc/cpuinfo)
model=$(awk -F': ' '/^model[[:space:]]*:/ {print $2; exit}' /proc/cpuinfo)
name=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo | tr -d ',')
context="tarn_revision=$rev,tarn_cpu=$name (family $family model $model),tarn_pinned_cpu=$cpu"
if [[ -n ${TARN_BENCH_NOTE:-} ]]; then
  [[ $TARN_BENCH_NOTE != *,* ]] || { echo "error: TARN_BENCH_NOTE must not contain commas" >&2; exit 1; }
  context="$context,tarn_note=$TARN_BENCH_NOTE"
fi

rows=$(/usr/bin/python3 tools/builds.py bench-runs) || exit 1
builds=()
while IFS='|' read -r preset label _ why_not; do
  [[ -n $preset ]] || continue
  if [[ -n $why_not ]]; then
    echo "not measuring $label: $why_not; removing its old run"
    rm -f "docs/bench/$label.json"
    continue
  fi
  builds+=("$preset:$label")
done <<<"$rows"

mkdir -p docs/bench
for pair in "${builds[@]}"; do
  preset=${pair%%:*}
  label=${pair##*:}
  exe=build/$preset/bench/tarn_bench
  if [[ ! -x $exe ]]; then
    echo "error: $exe is missing; run: cmake --workflow --preset $preset" >&2
    exit 1
  fi
  # The compiler that built library, benchmark and peers; its version line
  # has no commas, which would split the context.
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
  [[ -n $compiler ]] || { echo "error: build/$preset/CMakeCache.txt names no C++ compiler" >&2; exit 1; }
  version=$("$compiler" --version | head -n 1 | tr -d ',')
  echo "measuring $label on cpu $cpu ($repetitions repetitions)"
  taskset -c "$cpu" "$exe" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_context="$context,tarn_compiler=$version" \
    --benchmark_out_format=json --benchmark_out="docs/bench/$label.json" >/dev/null
done

bench/report.sh docs/performance.md docs/pack_throughput.png
