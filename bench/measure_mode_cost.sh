#!/usr/bin/env bash
# Measures what the floating-point mode guard costs: builds the library of
# REVISION, one without the guard (an earlier revision, or a commit of the
# same sources with float_mode.h reduced to its no-check branch, which
# compares exactly the check), with each x86-64 bench preset's
# flags, runs tarn_bench_mode_cost with it loaded beside the current build,
# pinned to one CPU, and writes docs/bench/mode-cost-<label>.json. Then the
# same against a copy of the current revision's own library, which shows how
# far two copies of the same code measure apart (their addresses and code
# alignment differ): docs/bench/mode-noise-<label>.json. Then regenerate
# docs/performance.md with bench/measure.sh or bench/report.py.
#
#   cmake --workflow --preset bench && cmake --workflow --preset bench-x86-64-v3
#   cmake --workflow --preset bench-x86-64-v4   # on a CPU with AVX-512
#   bench/measure_mode_cost.sh REVISION [cpu]   # default cpu 2
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1)); then
  echo "usage: bench/measure_mode_cost.sh REVISION [cpu]" >&2
  exit 1
fi
previous=$(git rev-parse --short "$1")
current=$(git rev-parse --short HEAD)
cpu=${2:-2}
repetitions=${TARN_BENCH_REPETITIONS:-9}
rev=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- src include bench || rev="$rev-modified"
family=$(awk -F': ' '/^cpu family/ {print $2; exit}' /proc/cpuinfo)
model=$(awk -F': ' '/^model[[:space:]]*:/ {print $2; exit}' /proc/cpuinfo)
name=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo | tr -d ',')
context="tarn_revision=$rev,tarn_cpu=$name (family $family model $model),tarn_pinned_cpu=$cpu"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for rev_dir in "$previous:previous" "$current:current"; do
  mkdir "$work/${rev_dir##*:}"
  git archive "${rev_dir%%:*}" | tar -x -C "$work/${rev_dir##*:}"
done

builds=(bench:baseline: bench-x86-64-v3:x86-64-v3:-march=x86-64-v3)
if /usr/bin/python3 tools/builds.py runs-here bench-x86-64-v4; then
  builds+=(bench-x86-64-v4:x86-64-v4:-march=x86-64-v4)
else
  echo "not measuring the x86-64-v4 build"
  rm -f docs/bench/mode-cost-x86-64-v4.json docs/bench/mode-noise-x86-64-v4.json
fi

for triple in "${builds[@]}"; do
  IFS=: read -r preset label flags <<<"$triple"
  exe=build/$preset/bench/tarn_bench_mode_cost
  if [[ ! -x $exe ]]; then
    echo "error: $exe is missing; run: cmake --workflow --preset $preset" >&2
    exit 1
  fi
  for pair in "previous:mode-cost:$previous" "current:mode-noise:$current"; do
    IFS=: read -r tree out rev_name <<<"$pair"
    echo "building $rev_name for $label"
    cmake -S "$work/$tree" -B "$work/build-$tree-$label" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
    cmake --build "$work/build-$tree-$label" --target tarn_math >/dev/null
    library=$work/build-$tree-$label/src/libtarn_math.so
    [[ -f $library ]] || { echo "error: no $library after the build" >&2; exit 1; }
    echo "measuring $label against $rev_name on cpu $cpu ($repetitions repetitions)"
    TARN_BENCH_PREVIOUS_LIBRARY=$library taskset -c "$cpu" "$exe" \
      --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true \
      --benchmark_context="$context,tarn_previous_revision=$rev_name" \
      --benchmark_out_format=json --benchmark_out="docs/bench/$out-$label.json" >/dev/null
  done
done
