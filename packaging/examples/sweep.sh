#!/bin/sh
# A sweep with orvendale-cli: three thresholds, three death ages and four seeds (36 runs on every
# core), each run to its automatic stop at its death age, a picture per run, the summary, the heat
# map of the developed cells (fewer with a higher threshold, more with a later stop: none of these
# runs fills the grid) and a contact sheet; then the same model over the rows of design.csv, one
# run per row.
# Usage: sh sweep.sh [FOLDER]   (default: ./sweep)
set -eu
out=${1:-sweep}
here=$(dirname "$0")
mkdir -p "$out"

orvendale-cli --separator . --random on \
  --threshold 0.3 --threshold 0.5 --threshold 0.7 \
  --death-age 15 --death-age 25 --death-age 40 \
  --seed 1 --seed 2 --seed 3 --seed 4 \
  --png "$out/run{run}.png" \
  --summary "$out/summary.csv" \
  --heatmap "$out/heatmap.png" --contact-sheet "$out/sheet.png"

orvendale-cli --separator . --design "$here/design.csv" --steps 120 \
  --summary "$out/design-summary.csv"

echo "results in $out/: summary.csv, heatmap.png, sheet.png, design-summary.csv"
