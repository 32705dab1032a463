#!/usr/bin/env bash
# Builds the .deb as make package does on a fresh clone: a new build folder of its own, configured
# from the sources, the target `installed` alone built there and CPack run in it (not on the tree
# the tests built, which has every target already). Then runs lintian on the package (no hardening
# tag even among its infos), checks that dpkg-shlibdeps made the Qt libraries dependencies and that
# the changelog and the metainfo name this version as the newest release, and unpacks the package
# into a scratch root to import the Python module from there with Debian's interpreter.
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
debs=("$out"/orvendale_"$version"_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "FAIL: CPack made no orvendale_${version}_*.deb"; cat "$out/cpack.log"; exit 1; }

dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Warnings fail as errors do; infos and pedantic tags are shown, and a hardening tag among them fails.
lintian_out=$(lintian --fail-on error,warning --display-info --pedantic "$deb") || fail "lintian"
echo "$lintian_out"
if grep -q 'hardening' <<< "$lintian_out"; then fail "lintian finds hardening missing"; fi

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<< "$depends" || fail "Depends lacks the Qt Widgets library: $depends"
grep -q 'libc6' <<< "$depends" || fail "Depends lacks the C library: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "fonts-wine, qt6-wayland" ] || fail "Recommends is not fonts-wine, qt6-wayland"

contents=$out/contents
mkdir -p "$contents"
dpkg-deb -x "$deb" "$contents"
changelog_version=$(zcat "$contents/usr/share/doc/orvendale/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's newest entry is $changelog_version, not $version: add an entry to packaging/changelog"
release=$(grep -o -m1 '<release version="[^"]*"' "$contents/usr/share/metainfo/$app_id.metainfo.xml" | cut -d'"' -f2)
[ "$release" = "$version" ] ||
  fail "the metainfo's newest release is $release, not $version: add a release to its <releases>"

# The module from the package alone: Debian's interpreter, with nothing of the build on its path.
python_dir=$contents/usr/lib/python3/dist-packages
[ -f "$python_dir/orvendale/__init__.py" ] || fail "the package has no Python module under /usr/lib/python3/dist-packages"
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
echo "$(basename "$deb"): lintian-clean, $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
