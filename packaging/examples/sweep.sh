#!/bin/sh
# A sweep with orvendale-cli: three thresholds, two death ages and four seeds (24 runs on every
# core), a picture per run, the summary, the heat map of the developed cells and a contact sheet;
# then the same model over the rows of design.csv, one run per row.
# Usage: sh sweep.sh [FOLDER]   (default: ./sweep)
set -eu
out=${1:-sweep}
here=$(dirname "$0")
mkdir -p "$out"

orvendale-cli --separator . --random on \
  --threshold 0.3 --threshold 0.35 --threshold 0.4 \
  --death-age 20 --death-age 40 \
  --seed 1 --seed 2 --seed 3 --seed 4 \
  --steps 120 \
  --png "$out/run{run}.png" \
  --summary "$out/summary.csv" \
  --heatmap "$out/heatmap.png" --contact-sheet "$out/sheet.png"

orvendale-cli --separator . --design "$here/design.csv" --steps 120 \
  --summary "$out/design-summary.csv"

echo "results in $out/: summary.csv, heatmap.png, sheet.png, design-summary.csv"
