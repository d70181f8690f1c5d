#!/usr/bin/env bash
# Measures the x86-64 builds, pinned to one CPU, and regenerates
# docs/performance.md and docs/pack_throughput.png from the new JSON. The
# x86-64-v4 build is measured only on a CPU with AVX-512; elsewhere its old
# run is removed rather than reported beside runs from another CPU.
#
#   for p in bench bench-x86-64-v3 bench-x86-64-v4; do   # v4: a CPU with AVX-512
#     cmake --workflow --preset $p && cmake --workflow --preset $p-clang
#   done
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

builds=(bench:baseline bench-clang:baseline-clang
        bench-x86-64-v3:x86-64-v3 bench-x86-64-v3-clang:x86-64-v3-clang)
has_v4=1
for flag in avx512f avx512bw avx512cd avx512dq avx512vl; do
  grep -qw "$flag" /proc/cpuinfo || has_v4=0
done
if ((has_v4)); then
  builds+=(bench-x86-64-v4:x86-64-v4 bench-x86-64-v4-clang:x86-64-v4-clang)
else
  echo "this CPU is not x86-64-v4 (no AVX-512): not measuring those builds, removing their old runs"
  rm -f docs/bench/x86-64-v4.json docs/bench/x86-64-v4-clang.json
fi

mkdir -p docs/bench
runs=()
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
  runs+=(--run "$label=docs/bench/$label.json")
done

# The mode guard's cost, measured by bench/measure_mode_cost.sh.
for f in docs/bench/mode-cost-*.json; do
  [[ -f $f ]] || continue
  label=${f#docs/bench/mode-cost-}
  runs+=(--mode-cost "${label%.json}=$f")
done
for f in docs/bench/mode-noise-*.json; do
  [[ -f $f ]] || continue
  label=${f#docs/bench/mode-noise-}
  runs+=(--mode-noise "${label%.json}=$f")
done
[[ ! -f docs/bench/arm-mca-previous.json ]] || runs+=(--arm-mca-previous docs/bench/arm-mca-previous.json)

/usr/bin/python3 bench/report.py "${runs[@]}" \
  --arm-mca docs/bench/arm-mca.json \
  --markdown docs/performance.md --plot docs/pack_throughput.png
