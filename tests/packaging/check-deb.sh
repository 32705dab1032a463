#!/usr/bin/env bash
# Builds the .deb with CPack from the built tree (as make package does) into a folder of its own,
# runs lintian on it (no hardening tag even among its infos), and checks that dpkg-shlibdeps made
# the Qt libraries dependencies and that the changelog and the metainfo name this version as the
# newest release.
# Usage: check-deb.sh BUILD_DIR VERSION APP_ID
# Exits 77 (skipped) only when lintian is not installed.
set -euo pipefail
build_dir=$1 version=$2 app_id=$3

if ! command -v lintian > /dev/null; then
  echo "SKIP: lintian is not installed (scripts/install-deps installs it)"
  exit 77
fi

out=$build_dir/package-check
rm -rf "$out"
mkdir -p "$out"
(cd "$build_dir" && cpack -G DEB -B "$out") > "$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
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

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): lintian-clean, $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
