#!/usr/bin/env bash
# docs/performance.md and the packing plot from the committed runs in
# docs/bench/: bench/report.py over every benchmarked build of builds.toml
# (in the table's order), the mode check's cost (bench/measure_mode_cost.sh)
# and the ARM cycle estimates (bench/arm_mca.py). bench/measure.sh calls it
# after measuring; CI calls it into a scratch folder and compares.
#
#   bench/report.sh [MARKDOWN PLOT]   # default docs/performance.md docs/pack_throughput.png
set -euo pipefail
cd "$(dirname "$0")/.."

markdown=${1:-docs/performance.md}
plot=${2:-docs/pack_throughput.png}

runs=()
rows=$(/usr/bin/python3 tools/builds.py bench-runs) || exit 1
while IFS='|' read -r preset label cpu _; do
  [[ -n $preset ]] || continue
  if [[ ! -f docs/bench/$label.json ]]; then
    # A build that runs only on a CPU with its instructions (x86-64-v4) has
    # a run only where the measuring CPU had them.
    [[ $cpu == native-only ]] && continue
    echo "error: docs/bench/$label.json is missing; run bench/measure.sh" \
         "(after cmake --workflow --preset $preset)" >&2
    exit 1
  fi
  runs+=(--run "$label=docs/bench/$label.json")
done <<<"$rows"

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

/usr/bin/python3 bench/report.py "${runs[@]}" --arm-mca docs/bench/arm-mca.json \
  --markdown "$markdown" --plot "$plot"
