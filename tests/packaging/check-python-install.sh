#!/usr/bin/env bash
# The Python module installed where Debian's Python looks for it, by each route a person takes.
#
#   check-python-install.sh prefix SOURCE_DIR BUILD_DIR VERSION
#     cmake --install of the build's component python under each kind of prefix: a user's own
#     (~/.local of a scratch HOME, and PYTHONUSERBASE), a virtual environment, /usr/local and /usr
#     (these two into a scratch DESTDIR). The first three are imported by their interpreter, with
#     nothing on PYTHONPATH; for the last two the folder must be one of Debian's Python's own.
#   check-python-install.sh pip SOURCE_DIR BUILD_DIR VERSION
#     pip install --no-build-isolation --no-index of a copy of the sources into a virtual
#     environment made with --system-site-packages (Debian's packages only, offline), imported
#     from there and uninstalled; the copy gains no file outside build-pip/.
#
# Each route must install every file of python/orvendale/ and the extension.
# Everything is written under BUILD_DIR/python-install-<route>, made anew; HOME and TMPDIR point
# there too.
# A compiler cache, where there is one, spares a repeated pip route the compiling.
set -euo pipefail
route=$1 source_dir=$2 build_dir=$3 version=$4
python=/usr/bin/python3

out=$build_dir/python-install-$route
rm -rf "$out"
mkdir -p "$out/home" "$out/tmp"
export HOME=$out/home TMPDIR=$out/tmp PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
unset PYTHONPATH PYTHONHOME PYTHONUSERBASE VIRTUAL_ENV
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The module as INTERPRETER imports it from a folder of its own (never the sources or the build):
# its file, its version and a short run. Extra arguments go to env first.
imported() {
  local interpreter=$1
  shift
  (cd "$out" && env "$@" "$interpreter" -c '
import orvendale
print(orvendale.__file__, orvendale.__version__, orvendale.Model(grid=(12, 12)).run(3))' 2>&1)
}

# Every file of the package's sources and the extension, in the folder DIR/orvendale.
complete() {
  local dir=$1/orvendale file
  for file in "$source_dir"/python/orvendale/*; do
    [ -f "$file" ] || continue
    [ -f "$dir/$(basename "$file")" ] || fail "$(basename "$file") is not installed in $dir"
  done
  compgen -G "$dir/_core.cpython-*.so" > /dev/null || fail "the extension _core is not installed in $dir"
}

python_version=$($python -c 'import sys; print(f"{sys.version_info.major}.{sys.version_info.minor}")')

case $route in
prefix)
  install_python() { cmake --install "$build_dir" --component python "$@" > "$out/install.log" 2>&1 || {
    cat "$out/install.log"; fail "cmake --install --component python $*"; }; }

  # A user's own prefix: ~/.local, the one Debian's ~/.profile puts on PATH, and PYTHONUSERBASE.
  for base in "$HOME/.local" "$out/userbase"; do
    install_python --prefix "$base"
    if [ "$base" = "$HOME/.local" ]; then extra=(); else extra=(PYTHONUSERBASE="$base"); fi
    user_site=$(env "${extra[@]}" $python -c 'import site; print(site.USER_SITE)')
    [ "$user_site" = "$base/lib/python$python_version/site-packages" ] ||
      fail "Python's USER_SITE is $user_site, not under $base"
    complete "$user_site"
    got=$(imported $python "${extra[@]}") || fail "$python does not import the module under $base: $got"
    [ "$got" = "$user_site/orvendale/__init__.py $version step limit" ] ||
      fail "not the module installed under $base (USER_SITE $user_site): $got"
  done

  # A virtual environment that sees Debian's numpy (without pip: not needed here), its own interpreter.
  $python -m venv --system-site-packages --without-pip "$out/venv"
  install_python --prefix "$out/venv"
  got=$(imported "$out/venv/bin/python") || fail "the virtual environment does not import the module: $got"
  [ "$got" = "$out/venv/lib/python$python_version/site-packages/orvendale/__init__.py $version step limit" ] ||
    fail "not the module installed into the virtual environment: $got"

  # The system's prefixes, into a scratch DESTDIR: each folder is one Debian's Python searches.
  site_packages=$($python -c 'import site; print("\n".join(site.getsitepackages()))')
  for prefix in /usr/local /usr; do
    export DESTDIR=$out/dest
    install_python --prefix "$prefix"
    unset DESTDIR
    found=$(cd "$out/dest" && find . -name __init__.py -path '*/orvendale/*' | sed 's|^\.||; s|/orvendale/__init__.py$||')
    grep -qxF -- "$found" <<< "$site_packages" ||
      fail "under $prefix the module went to '$found', which Debian's Python does not search ($site_packages)"
    rm -rf "$out/dest"
  done
  ;;

pip)
  # The sources as a clone has them: no build folders, no repository.
  copy=$out/source
  mkdir -p "$copy"
  excludes=(--exclude=./.git --exclude=./build --exclude='./build-*')
  case $build_dir in "$source_dir"/*) excludes+=(--exclude="./${build_dir#"$source_dir"/}") ;; esac
  tar -C "$source_dir" "${excludes[@]}" -cf - . | tar -C "$copy" -xf -
  (cd "$copy" && find . -type f | sort) > "$out/before.txt"

  if command -v ccache > /dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$copy
    # The cache of the person running the test, not one in the scratch HOME.
    CCACHE_DIR=$(env HOME="$(getent passwd "$(id -u)" | cut -d: -f6)" ccache -k cache_dir)
    export CCACHE_DIR
  fi
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

  venv=$out/venv
  $python -m venv --system-site-packages "$venv"
  if ! (cd "$copy" && "$venv/bin/python" -m pip install --no-build-isolation --no-index .) > "$out/pip.log" 2>&1; then
    tail -n 60 "$out/pip.log"
    fail "pip install --no-build-isolation --no-index . failed"
  else
    site=$venv/lib/python$python_version/site-packages
    complete "$site"
    got=$(imported "$venv/bin/python") || fail "the virtual environment does not import the module: $got"
    echo "imported: $got"
    [ "$got" = "$site/orvendale/__init__.py $version step limit" ] ||
      fail "not the module pip installed into the virtual environment: $got"
    shown=$("$venv/bin/python" -m pip show orvendale 2>&1 | sed -n 's/^Version: //p')
    [ "$shown" = "$version" ] || fail "pip knows orvendale as version '$shown', not $version"
    # numpy is Debian's, seen through --system-site-packages, not a copy pip fetched.
    numpy=$(cd "$out" && "$venv/bin/python" -c 'import numpy; print(numpy.__file__)')
    case $numpy in /usr/lib/python3/dist-packages/*) ;; *) fail "numpy comes from $numpy, not Debian's package" ;; esac
    (cd "$copy" && find . -type f -not -path './build-pip/*' | sort) > "$out/after.txt"
    added=$(comm -13 "$out/before.txt" "$out/after.txt")
    [ -z "$added" ] || fail "pip install . wrote into the sources outside build-pip/: $added"

    "$venv/bin/python" -m pip uninstall -y orvendale > "$out/uninstall.log" 2>&1 || fail "pip uninstall failed"
    left=$(find "$site" -maxdepth 1 -iname 'orvendale*')
    [ -z "$left" ] || fail "pip uninstall left $left"
  fi
  ;;

*)
  echo "usage: check-python-install.sh prefix|pip SOURCE_DIR BUILD_DIR VERSION" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "python install by $route: all checks passed"
