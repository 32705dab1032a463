#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under /usr, stripped as the package is, and checks that
# every program, manual page, icon, document (with the pictures it links) and desktop file landed,
# that the programs carry no run-path, find their libraries and carry Debian's hardening, that the
# manual pages render without a warning, that no installed file names the source or build folder,
# that the menu entry, the icon and the metainfo name each other, and that the desktop knows a saved
# state by its type. Programs listed after -- must print the project's version with --version from
# their installed place.
# Usage: check-install.sh SOURCE_DIR BUILD_DIR VERSION APP_ID PROGRAM... [-- VERSIONED_PROGRAM...]
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 app_id=$4
shift 4
programs=() versioned=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do programs+=("$1"); shift; done
[ $# -gt 0 ] && shift
versioned=("$@")

dest=$build_dir/install-check
rm -rf "$dest"
DESTDIR=$dest cmake --install "$build_dir" --prefix /usr --strip > "$dest.log"
usr=$dest/usr
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "installed files:"
(cd "$dest" && find . -type f | sort)

icon_sizes=(16 24 32 48 64 128 256)
expected=(
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  "share/mime/packages/$app_id.xml"
  "share/icons/hicolor/scalable/apps/$app_id.svg"
  share/doc/orvendale/copyright
  share/doc/orvendale/changelog.gz
  share/doc/orvendale/README.md.gz
  share/doc/orvendale/guide.md.gz
  share/doc/orvendale/examples/sweep.sh
  share/doc/orvendale/examples/design.csv
  share/doc/orvendale/examples/step20.orvstate
)
for s in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${s}x$s/apps/$app_id.png"); done
for page in "$source_dir"/docs/guide/*.md; do expected+=("share/doc/orvendale/guide/$(basename "$page").gz"); done
for p in "${programs[@]}"; do expected+=("bin/$p" "share/man/man1/$p.1.gz"); done
for f in "${expected[@]}"; do [ -f "$usr/$f" ] || fail "missing /usr/$f"; done

for p in "${programs[@]}"; do
  exe=$usr/bin/$p
  [ -x "$exe" ] || continue
  if readelf -d "$exe" | grep -E 'RPATH|RUNPATH'; then fail "$p keeps a run-path"; fi
  if ldd "$exe" | grep 'not found'; then fail "$p does not find all its libraries"; fi
  page=$usr/share/man/man1/$p.1.gz
  if ! gzip -t "$page" 2> /dev/null; then fail "$p.1.gz is not a gzip file"; continue; fi
  # The page as man renders it: no warning from either formatter, and the sections a reader looks for.
  lint=$(zcat "$page" | mandoc -T lint -W warning 2>&1) || fail "mandoc finds faults in $p.1: $lint"
  [ -z "$lint" ] || fail "mandoc warns about $p.1: $lint"
  warnings=$(zcat "$page" | groff -ww -z -man 2>&1) || fail "groff fails on $p.1"
  [ -z "$warnings" ] || fail "groff warns about $p.1: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    zcat "$page" | grep -qx "\.SH \"\?$section\"\?" || fail "$p.1 has no $section section"
  done
  # Debian's hardening: full RELRO with immediate binding, the stack protector and fortified calls.
  # (-fcf-protection leaves no mark on the program here: Debian 12's start files carry none.)
  segments=$(readelf -lW "$exe") dynamic=$(readelf -dW "$exe") symbols=$(readelf -sW --dyn-syms "$exe")
  grep -q GNU_RELRO <<< "$segments" || fail "$p lacks RELRO"
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<< "$dynamic" || fail "$p lacks BIND_NOW"
  grep -q '__stack_chk_fail' <<< "$symbols" || fail "$p lacks the stack protector"
  grep -qE '__[a-z_]+_chk@' <<< "$symbols" || fail "$p calls no fortified function"
done

# The icon in every size of the hicolor theme, square at that size.
for s in "${icon_sizes[@]}"; do
  png=$usr/share/icons/hicolor/${s}x$s/apps/$app_id.png
  [ -f "$png" ] || continue
  file "$png" | grep -q "PNG image data, $s x $s," || fail "$png is not a $s x $s PNG: $(file -b "$png")"
done

# The desktop tells a saved state by its type: by its name, and by its first line under another name.
state=$usr/share/doc/orvendale/examples/step20.orvstate
if [ -f "$state" ]; then
  # The database is built in a prefix of its own, beside the install, as a package's trigger would.
  mime=$build_dir/install-check-mime
  rm -rf "$mime"
  mkdir -p "$mime/share/mime/packages" "$mime/home"
  cp "$usr/share/mime/packages/$app_id.xml" "$mime/share/mime/packages/"
  update-mime-database "$mime/share/mime" > /dev/null
  cp "$state" "$mime/state-without-extension"
  for f in "$state" "$mime/state-without-extension"; do
    type=$(XDG_DATA_DIRS=$mime/share XDG_DATA_HOME=$mime/home XDG_CURRENT_DESKTOP=X-Generic xdg-mime query filetype "$f")
    [ "$type" = application/x-orvendale-state ] || fail "the desktop takes $(basename "$f") for '$type'"
  done
fi

# The pictures the README and the guide link, installed beside them where the links point.
"$(dirname "$0")/check-doc-pictures.sh" "$usr/share/doc/orvendale" || fail "the installed documents link pictures that are not installed"

if grep -rlF -- "$source_dir" "$dest"; then fail "installed files name $source_dir"; fi
if [ -n "${build_dir##"$source_dir"*}" ] && grep -rlF -- "$build_dir" "$dest"; then
  fail "installed files name $build_dir"
fi

desktop=$usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$usr/bin/$exec_program" ] || fail "the menu entry starts '$exec_program', which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the menu entry's icon '$icon' is not installed"
  grep -qx 'MimeType=application/x-orvendale-state;' "$desktop" || fail "the menu entry does not open state files"
  grep -qx 'Exec=orvendale %f' "$desktop" || fail "the menu entry does not pass the file to open"
fi
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
fi

for p in "${versioned[@]}"; do
  out=$(QT_QPA_PLATFORM=offscreen "$usr/bin/$p" --version 2>&1) || fail "$p --version failed: $out"
  echo "$p --version: $out"
  grep -qF -- "$version" <<< "$out" || fail "$p --version does not print $version"
done

# The Python module, when the build has it: it imports from where it was installed, outside the
# build, and tells the project's version.
# The console program's pictures come from its module, found from the installed program: a chart
# and a heat map are drawn.
if [ -x "$usr/bin/orvendale-cli" ]; then
  module=$(cd "$usr" && find lib -name orvendale-cli-pictures.so)
  if [ -z "$module" ]; then
    fail "the pictures module orvendale-cli-pictures.so is not installed"
  else
    readelf -dW "$usr/$module" | grep -E 'RPATH|RUNPATH' && fail "the pictures module keeps a run-path"
    readelf -lW "$usr/$module" | grep -q GNU_RELRO || fail "the pictures module lacks RELRO"
    readelf -dW "$usr/$module" | grep -qE 'BIND_NOW|FLAGS_1.*NOW' || fail "the pictures module lacks BIND_NOW"
    ldd "$usr/$module" | grep 'not found' && fail "the pictures module does not find all its libraries"
  fi
  pictures=$dest-pictures
  rm -rf "$pictures" && mkdir -p "$pictures"
  out=$(cd "$pictures" && QT_QPA_PLATFORM=offscreen "$usr/bin/orvendale-cli" --quiet --separator . --steps 5 \
          --threshold 0.5 --threshold 0.4 --death-age 80 --death-age 60 --plot 'chart{run}.png' --heatmap heat.png 2>&1) ||
    fail "the installed orvendale-cli does not draw its pictures: $out"
  for f in chart1.png heat.png; do
    file "$pictures/$f" 2> /dev/null | grep -q 'PNG image data' || fail "the installed orvendale-cli drew no $f"
  done
  rm -rf "$pictures"
fi

python_dir=$usr/lib/python3/dist-packages
if [ -d "$python_dir/orvendale" ]; then
  out=$(cd "$dest" && PYTHONPATH=$python_dir PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
    'import orvendale; print(orvendale.__version__, orvendale.__file__, orvendale.Model().run(12))' 2>&1) ||
    fail "the installed module does not import: $out"
  echo "python3 -c 'import orvendale': $out"
  grep -qF -- "$version $python_dir/orvendale/__init__.py step limit" <<< "$out" ||
    fail "the installed module is not version $version from $python_dir"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install into DESTDIR: all checks passed"
