#!/usr/bin/env bash
# Keeps a program's manual page in step with its --help: every option that --help lists (and, for
# the console program, its merge subcommand's --help) must appear in the page's source, where
# roff writes each - of an option as \-; and every option of the program's own --help must head a
# paragraph of its own in the OPTIONS section, which the build makes from the option table that
# --help is printed from.
# Usage: check-manpage.sh PROGRAM PAGE [SUBCOMMAND...]
set -euo pipefail
program=$1 page=$2
shift 2

help=$(QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$program" --help)
for sub in "$@"; do
  # A subcommand that this build does not have yet adds nothing.
  help+=$'\n'$(QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$program" "$sub" --help 2> /dev/null || true)
done
# Options as --help lists them: at the start of a line, "-x, --long <value>" or "--long".
options=$(grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' <<< "$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
[ -n "$options" ] || { echo "FAIL: $program --help lists no options"; exit 1; }

text=$(sed 's/\\-/-/g' "$page")
missing=0
for option in $options; do
  if ! grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<< "$text"; then
    echo "FAIL: $option (in $(basename "$program") --help) is not in $(basename "$page")"
    missing=$((missing + 1))
  fi
done
# The program's own options (not a subcommand's), each the heading of one tagged paragraph.
own=$(grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' <<< "${help%%$'\n'Usage: *}" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
headings=$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' <<< "$text" | awk 'previous == ".TP" { print } { previous = $0 }')
for option in $own; do
  count=$(grep -cE -- "^\.B[IR]? (-[a-z] \", \" )?$option( |$)" <<< "$headings" || true)
  if [ "$count" -ne 1 ]; then
    echo "FAIL: $option heads $count paragraphs of the OPTIONS section of $(basename "$page"), not 1"
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "$(basename "$page"): all $(wc -w <<< "$options") options of --help are described"
