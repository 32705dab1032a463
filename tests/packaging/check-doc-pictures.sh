#!/usr/bin/env bash
# Checks that every picture an installed document links (![text](path.png) in a README.md.gz,
# guide.md.gz or guide/*.md.gz) is installed at the place the link names, relative to that document.
# Prints a FAIL line for each one missing and exits 1 when any is.
# Usage: check-doc-pictures.sh DOC_DIR
set -euo pipefail
doc_dir=$1
missing=0
linked=0
while IFS= read -r -d '' document; do
  folder=$(dirname "$document")
  while IFS= read -r target; do
    linked=$((linked + 1))
    if [ ! -f "$folder/$target" ]; then
      echo "FAIL: ${document#"$doc_dir"/} links $target, which is not installed"
      missing=$((missing + 1))
    fi
  done < <(zcat "$document" | grep -oE '!\[[^]]*\]\([^)#]+\.(png|gif|svg|jpg)\)' | sed -E 's/^!\[[^]]*\]\(([^)]+)\)$/\1/')
done < <(find "$doc_dir" -name '*.md.gz' -print0)
echo "pictures linked by the installed documents: $linked, missing: $missing"
[ "$missing" -eq 0 ]
