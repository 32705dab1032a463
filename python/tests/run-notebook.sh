#!/usr/bin/env bash
# Executes a notebook with Debian's Jupyter (jupyter nbconvert --execute) against the module of this
# build, in a scratch folder that it removes whatever happens: Jupyter's runtime files, IPython's and
# matplotlib's settings and the executed copy all go there. A cell that raises fails the test.
# Usage: run-notebook.sh NOTEBOOK MODULE_DIR SCRATCH_PARENT
set -euo pipefail
notebook=$(realpath "$1")
module_dir=$(realpath "$2")
mkdir -p "$3"
work=$(mktemp -d "$3/notebook.XXXXXX")
group=""
cleanup() {
  # nbconvert and its kernel run in a process group of their own, stopped by its id.
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

if ! command -v jupyter-nbconvert >/dev/null; then
  echo "jupyter-nbconvert is missing: scripts/install-deps installs it (Debian's jupyter-nbconvert)" >&2
  exit 1
fi
export HOME="$work" JUPYTER_RUNTIME_DIR="$work/runtime" JUPYTER_CONFIG_DIR="$work/config" IPYTHONDIR="$work/ipython"
export PYDEVD_DISABLE_FILE_VALIDATION=1 MPLCONFIGDIR="$work/matplotlib" MPLBACKEND=Agg PYTHONPATH="$module_dir" PYTHONDONTWRITEBYTECODE=1
cd "$work"
# The kernel runs in the folder of the notebook it executes: a copy here, so that what the notebook
# writes (a NetCDF file, say) lands in the scratch folder and never beside the documents.
cp "$notebook" "$work/notebook.ipynb"
setsid jupyter-nbconvert --to notebook --execute --ExecutePreprocessor.timeout=240 \
  --ExecutePreprocessor.kernel_name=python3 --output-dir "$work" --output executed.ipynb "$work/notebook.ipynb" &
group=$!
status=0
wait "$group" || status=$?
group=""
[ "$status" -eq 0 ] || { echo "the notebook $notebook failed (status $status)" >&2; exit 1; }
# Every code cell ran and none left an error among its outputs.
/usr/bin/python3 - "$work/executed.ipynb" <<'PYTHON'
import json, sys
cells = [cell for cell in json.load(open(sys.argv[1]))["cells"] if cell["cell_type"] == "code"]
unrun = [n for n, cell in enumerate(cells) if cell.get("execution_count") is None]
errors = [n for n, cell in enumerate(cells) for out in cell.get("outputs", []) if out.get("output_type") == "error"]
assert not unrun and not errors, f"cells not run: {unrun}, cells with errors: {errors}"
print(f"{len(cells)} code cells ran")
PYTHON
