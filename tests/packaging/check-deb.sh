#!/usr/bin/env bash
# Builds the .deb files as make package does on a fresh clone: a new build folder of its own,
# configured from the sources, the target `installed` alone built there and CPack run in it (not on
# the tree the tests built, which has every target already). Two packages come out, as Debian splits
# a program and its Python module: orvendale (the window, the console program and what goes with
# them) and python3-orvendale (the module). Then runs lintian on each (no hardening tag even among
# its infos), checks what each holds and depends on (dpkg-shlibdeps made the Qt libraries the
# programs' dependencies; the module depends on its Python and numpy and on no Qt), that each
# one's changelog and the metainfo name this version as the newest release, and unpacks the module's
# package alone into a scratch root to import it from there with Debian's interpreter.
# Usage: check-deb.sh SOURCE_DIR BUILD_DIR VERSION APP_ID
# Exits 77 (skipped) only when lintian is not installed.
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 app_id=$4

if ! command -v lintian > /dev/null; then
  echo "SKIP: lintian is not installed (scripts/install-deps installs it)"
  exit 77
fi

# Everything under one folder of the build, made anew each time. The compiler cache, where there is
# one, spares a repeated run the compiling: paths under the sources are hashed relative to them, so
# that any clone at any place shares its entries.
out=$build_dir/package-check
fresh=$out/build
rm -rf "$out"
mkdir -p "$out"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$source_dir
fi
step() {
  local name=$1
  shift
  if ! "$@" > "$out/$name.log" 2>&1; then
    echo "FAIL: $name: $*"
    tail -n 60 "$out/$name.log"
    exit 1
  fi
}
step configure cmake -S "$source_dir" -B "$fresh" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
step build cmake --build "$fresh" -j "$(nproc)" --target installed
(cd "$fresh" && cpack -G DEB -B "$out") > "$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each package by its name: exactly one file of this version.
package_file() {
  local files=("$out/$1_${version}"_*.deb)
  [ -f "${files[0]}" ] || { echo "FAIL: CPack made no $1_${version}_*.deb"; cat "$out/cpack.log"; exit 1; }
  [ ${#files[@]} -eq 1 ] || { echo "FAIL: CPack made ${#files[@]} files $1_${version}_*.deb"; exit 1; }
  echo "${files[0]}"
}
deb=$(package_file orvendale)
python_deb=$(package_file python3-orvendale)
others=$(find "$out" -maxdepth 1 -name '*.deb' ! -name "$(basename "$deb")" ! -name "$(basename "$python_deb")")
[ -z "$others" ] && [ "$(find "$out" -maxdepth 1 -name '*.deb' | wc -l)" -eq 2 ] ||
  fail "CPack made other packages besides the two: $others"

for package in "$deb" "$python_deb"; do
  dpkg-deb --info "$package"
  dpkg-deb --contents "$package"
  # Warnings fail as errors do; infos and pedantic tags are shown, and a hardening tag among them fails.
  lintian_out=$(lintian --fail-on error,warning --display-info --pedantic "$package") || fail "lintian on $(basename "$package")"
  echo "$lintian_out"
  if grep -q 'hardening' <<< "$lintian_out"; then fail "lintian finds hardening missing in $(basename "$package")"; fi
done

# The programs' package: Qt found by dpkg-shlibdeps, the module only suggested, none of its files.
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<< "$depends" || fail "Depends lacks the Qt Widgets library: $depends"
grep -q 'libc6' <<< "$depends" || fail "Depends lacks the C library: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "fonts-wine, qt6-wayland" ] || fail "Recommends is not fonts-wine, qt6-wayland"
[ "$(dpkg-deb -f "$deb" Suggests)" = "python3-orvendale" ] || fail "orvendale does not suggest python3-orvendale"
[ "$(dpkg-deb -f "$deb" Section)" = "science" ] || fail "orvendale's section is not science"
if dpkg-deb --contents "$deb" | grep -E '/python3|orvendale/__init__\.py|_core\.'; then
  fail "orvendale holds files of the Python module"
fi

# The module's package: its Python, numpy and the C++ runtime, nothing of Qt; only the module and
# its documents; the maintainer scripts that compile and remove its byte code.
python_version=$(/usr/bin/python3 -c 'import sys; print(f"{sys.version_info.major}.{sys.version_info.minor}")')
next_version=$(/usr/bin/python3 -c 'import sys; print(f"{sys.version_info.major}.{sys.version_info.minor + 1}")')
depends=$(dpkg-deb -f "$python_deb" Depends)
for needed in "python3 (>= $python_version~)" "python3 (<< $next_version)" python3-numpy libc6 libstdc++6; do
  grep -qF -- "$needed" <<< "$depends" || fail "python3-orvendale's Depends lacks $needed: $depends"
done
if grep -qi 'qt' <<< "$depends"; then fail "python3-orvendale depends on Qt: $depends"; fi
[ "$(dpkg-deb -f "$python_deb" Section)" = "python" ] || fail "python3-orvendale's section is not python"
files=$(dpkg-deb --contents "$python_deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|')
unexpected=$(grep -vE '^/usr/lib/python3/dist-packages/orvendale/[^/]+$|^/usr/share/doc/python3-orvendale/(copyright|changelog\.gz)$' <<< "$files" || true)
[ -z "$unexpected" ] || fail "python3-orvendale holds files besides the module and its documents: $unexpected"
for needed in /usr/lib/python3/dist-packages/orvendale/__init__.py /usr/share/doc/python3-orvendale/copyright \
              /usr/share/doc/python3-orvendale/changelog.gz; do
  grep -qxF -- "$needed" <<< "$files" || fail "python3-orvendale lacks $needed"
done
grep -qE '^/usr/lib/python3/dist-packages/orvendale/_core\.cpython-[0-9]+-[^/]+\.so$' <<< "$files" ||
  fail "python3-orvendale lacks the extension _core.cpython-*.so"
control=$out/python-control
mkdir -p "$control"
dpkg-deb -e "$python_deb" "$control"
grep -q 'py3compile -p python3-orvendale' "$control/postinst" 2> /dev/null || fail "python3-orvendale's postinst compiles no byte code"
grep -q '__pycache__' "$control/prerm" 2> /dev/null || fail "python3-orvendale's prerm removes no byte code"

contents=$out/contents
python_contents=$out/python-contents
mkdir -p "$contents" "$python_contents"
dpkg-deb -x "$deb" "$contents"
dpkg-deb -x "$python_deb" "$python_contents"
for doc in "$contents/usr/share/doc/orvendale" "$python_contents/usr/share/doc/python3-orvendale"; do
  changelog_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
  [ "$changelog_version" = "$version" ] ||
    fail "the changelog's newest entry in $doc is $changelog_version, not $version: add an entry to packaging/changelog"
done
"$(dirname "$0")/check-doc-pictures.sh" "$contents/usr/share/doc/orvendale" ||
  fail "the package's documents link pictures it does not hold"
release=$(grep -o -m1 '<release version="[^"]*"' "$contents/usr/share/metainfo/$app_id.metainfo.xml" | cut -d'"' -f2)
[ "$release" = "$version" ] ||
  fail "the metainfo's newest release is $release, not $version: add a release to its <releases>"

# The module from its package alone: Debian's interpreter, with nothing of the build on its path.
python_dir=$python_contents/usr/lib/python3/dist-packages
if ! imported=$(cd "$out" && env -u PYTHONHOME PYTHONPATH="$python_dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import orvendale
model = orvendale.Model(grid=(12, 12))
print(orvendale.__file__, orvendale.__version__, model.run(3), model.step_count)' 2>&1); then
  fail "the packaged module does not import: $imported"
else
  echo "imported: $imported"
  [ "$imported" = "$python_dir/orvendale/__init__.py $version step limit 3" ] ||
    fail "the module imported is not the packaged one of version $version, or did not run: $imported"
fi

[ "$failures" -eq 0 ] || exit 1
for package in "$deb" "$python_deb"; do
  echo "$(basename "$package"): lintian-clean, $(dpkg-deb -f "$package" Installed-Size) KiB installed"
done
