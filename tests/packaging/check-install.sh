#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under /usr, stripped as the package is, and checks that
# every program, manual page and desktop file landed, that the programs carry no run-path and find
# their libraries, that no installed file names the source or build folder, and that the menu
# entry, the icon and the metainfo name each other. Programs listed after -- must print the
# project's version with --version from their installed place.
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

expected=(
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$app_id.svg"
  share/doc/orvendale/copyright
  share/doc/orvendale/changelog.gz
)
for p in "${programs[@]}"; do expected+=("bin/$p" "share/man/man1/$p.1.gz"); done
for f in "${expected[@]}"; do [ -f "$usr/$f" ] || fail "missing /usr/$f"; done

for p in "${programs[@]}"; do
  exe=$usr/bin/$p
  [ -x "$exe" ] || continue
  if readelf -d "$exe" | grep -E 'RPATH|RUNPATH'; then fail "$p keeps a run-path"; fi
  if ldd "$exe" | grep 'not found'; then fail "$p does not find all its libraries"; fi
  if ! gzip -t "$usr/share/man/man1/$p.1.gz" 2> /dev/null; then fail "$p.1.gz is not a gzip file"; fi
done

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
