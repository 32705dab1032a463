#!/usr/bin/env bash
# Validates the menu entry (desktop-file-validate) or the AppStream metainfo (appstreamcli, offline).
# Usage: check-metadata.sh desktop FILE | metainfo FILE
# Exits 77 (skipped) only when the validator is not installed.
set -euo pipefail
kind=$1 file=$2

need() {
  command -v "$1" > /dev/null && return
  echo "SKIP: $1 is not installed (Debian package $2; scripts/install-deps installs it)"
  exit 77
}

case $kind in
  desktop)
    need desktop-file-validate desktop-file-utils
    # Errors and warnings fail; hints (two main categories, Education and Science) pass.
    out=$(desktop-file-validate "$file" 2>&1) || { echo "$out"; exit 1; }
    echo "$out"
    if grep -qE ': (error|warning):' <<< "$out"; then exit 1; fi
    ;;
  metainfo)
    need appstreamcli appstream
    # Fails on errors and warnings; pedantic notes are shown too.
    appstreamcli validate --no-net --pedantic --explain "$file"
    ;;
  *)
    echo "unknown check: $kind" >&2
    exit 2
    ;;
esac
echo "$kind: $file is valid"
