"""Sweeps, series and frames as xarray objects, their NetCDF and Zarr files, and the console
program's summary read into the same Dataset."""

import subprocess
import sys

import numpy as np
import pytest

import orvendale

xarray = pytest.importorskip("xarray")

PRODUCT = dict(thresholds=["0,5", "0,35", "abc"], death_ages=["30", "0x14", "$1F"], seeds=[3, 9], random=True,
               grid=(40, 30), settling=True, steps=60)


@pytest.fixture(scope="module")
def product():
    return orvendale.sweep(**PRODUCT, jobs=2)


def test_a_product_has_the_plans_axes_and_keeps_failures_apart(product):
    data = orvendale.to_xarray(product)
    assert dict(data.sizes) == {"threshold": 3, "death_age": 3, "seed": 2}
    assert list(data.threshold.values) == ["0,5", "0,35", "abc"] and list(data.seed.values) == [3, 9]
    assert list(data.death_age_value.values) == [30, 20, 31]
    assert np.isnan(data.threshold_value.values[2])
    cell = data.sel(threshold="0,35", death_age="0x14", seed=9)
    row = product[int(cell.run) - 1]
    assert (row["threshold"], row["death_age"], row["seed"]) == ("0,35", "0x14", 9)
    for name in ("steps", "developed", "born", "died"):
        assert float(cell[name]) == row[name]
    # A failed run: its ending says why, its measures are no counts.
    refused = data.sel(threshold="abc")
    assert refused.failed.all() and np.isnan(refused.developed).all()
    assert "abc" in str(refused.ending.values[0, 0])
    assert not data.failed.sel(threshold="0,5").any()
    # Never settled (None) is NaN, kept apart from a settled step.
    settled = [row["settled_step"] for row in product if row["settled_step"] is not None]
    assert int(np.isfinite(data.settled_step).sum()) == len(settled)
    assert data.attrs["columns"] == 40 and data.attrs["random"] == "on" and len(data.attrs["plan_sha256"]) == 64


def test_a_design_is_along_runs(tmp_path):
    design = tmp_path / "design.csv"
    design.write_text("threshold,death_age,seed,random\n0.4,20,5,on\n0.45,abc,6,off\n0.5,30,7,on\n")
    rows = orvendale.sweep(design=design, separator=".", grid=(25, 25), steps=40)
    data = orvendale.to_xarray(rows)
    assert dict(data.sizes) == {"run": 3}
    assert list(data.threshold.values) == ["0.4", "0.45", "0.5"] and list(data.random.values) == ["on", "off", "on"]
    assert list(data.failed.values) == [False, True, False]


def _netcdf(data, path):
    data.to_netcdf(path / "sweep.nc")
    with xarray.open_dataset(path / "sweep.nc") as back:
        return back.load()


def _zarr(data, path):
    data.to_zarr(path / "sweep.zarr")
    return xarray.open_zarr(path / "sweep.zarr").load()


@pytest.mark.parametrize("write_and_read", [_netcdf, _zarr], ids=["netcdf", "zarr"])
def test_files_read_back_equal(product, tmp_path, write_and_read):
    model = orvendale.Model(grid=(12, 9), threshold="0.4", random=True, seed=5)
    frames = list(model.frames(6, every=2))
    for number, data in enumerate((orvendale.to_xarray(product), orvendale.series_to_xarray(model),
                                   orvendale.frames_to_xarray(frames, model))):
        folder = tmp_path / str(number)
        folder.mkdir()
        xarray.testing.assert_identical(write_and_read(data, folder), data)


def test_the_console_programs_summary_reads_into_the_same_dataset(cli, tmp_path, product):
    arguments = ["--grid", "40x30", "--separator", ",", "--random", "on", "--settling", "--steps", 60, "--jobs", 2,
                 "--summary", "summary.csv"]
    for name, option in (("thresholds", "--threshold"), ("death_ages", "--death-age"), ("seeds", "--seed")):
        for value in PRODUCT[name]:
            arguments += [option, value]
    cli(*arguments)
    xarray.testing.assert_identical(orvendale.read_summary(tmp_path / "summary.csv"), orvendale.to_xarray(product))


def test_series_and_frames_are_labelled_arrays():
    model = orvendale.Model(grid=(12, 9), threshold="0.4", death_age=20)
    frames = list(model.frames(6, every=3))
    series = orvendale.series_to_xarray(model)
    assert list(series.step.values) == list(model.series["step"]) and series.attrs["death_age"] == "20"
    grids = orvendale.frames_to_xarray(frames)
    assert dict(grids.sizes) == {"step": 3, "row": 9, "column": 12} and list(grids.step.values) == [0, 3, 6]
    assert grids.potential.dtype == np.float64 and "80-bit" in grids.potential.attrs["exactness"]
    assert (grids.potential.values[-1] == frames[-1].potential.astype(np.float64)).all()
    assert (grids.state.values[1] == frames[1].state).all()


# Importing the module, sweeping and planning with none of the optional packages; each function that
# needs one says which.
WITHOUT_OPTIONAL = """
import sys
class Absent:
    def find_spec(self, name, path=None, target=None):
        if name.split(".")[0] in ("xarray", "dask", "distributed", "netCDF4", "zarr", "pandas"):
            raise ImportError(f"no {name} here")
sys.meta_path.insert(0, Absent())
import orvendale
rows = orvendale.sweep(["0,5"], [10], grid=(10, 10), steps=5, jobs=1)
assert len(rows) == 1
try:
    orvendale.to_xarray(rows)
except ImportError as missing:
    print(missing)
"""


def test_the_module_works_without_the_optional_packages():
    done = subprocess.run([sys.executable, "-c", WITHOUT_OPTIONAL], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "orvendale.to_xarray() needs xarray (Debian's python3-xarray, or pip install xarray)\n"
