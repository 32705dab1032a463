"""The threshold class of a model's steps and the atlas of a threshold range, against the console program."""

import csv
import os
import subprocess

import numpy as np
import pytest

import orvendale
from conftest import CLI


@pytest.mark.parametrize("threshold, death_age, random", [("0,45", 30, False), ("0,3", 20, True), ("1", 10, False)])
def test_class_holds_the_same_run(threshold, death_age, random):
    def run(text, track=False):
        model = orvendale.Model(grid=(17, 13), threshold=text, death_age=death_age, separator=",", random=random,
                                seed=4, track_threshold_class=track)
        model.run()
        return model

    tracked = run(threshold, track=True)
    low, high, low_value, high_value = tracked.threshold_class
    assert low_value <= float(threshold.replace(",", ".")) <= high_value
    for end in (low, high):
        if end not in ("inf", "-inf"):
            assert np.array_equal(run(end).shades, tracked.shades)
            assert np.array_equal(run(end).series, tracked.series)
    with pytest.raises(ValueError, match="track_threshold_class=True"):
        run(threshold).threshold_class


def test_atlas_as_the_console_program_finds_it(tmp_path):
    if not os.access(CLI, os.X_OK):
        pytest.skip("ORVENDALE_CLI does not name the console program")
    rows = orvendale.atlas(threshold=("0,2", "0,8"), death_ages=[25, 40], grid=(15, 13), jobs=2)
    subprocess.run([CLI, "atlas", "--separator", ",", "--grid", "15x13", "--death-age", "25", "--death-age", "40",
                    "--threshold", "0,2:0,8", "--summary", "atlas.csv", "--quiet"], cwd=tmp_path, check=True, timeout=300)
    with open(tmp_path / "atlas.csv", newline="") as table:
        written = list(csv.DictReader(table))
    assert len(rows) == len(written) > 2
    for row, line in zip(rows, written):
        for key in ("run", "threshold", "death_age", "developed", "filled_step", "born", "threshold_low", "threshold_high"):
            assert str(row[key] if row[key] is not None else "") == line[key], key


def test_atlas_bound_warns():
    with pytest.warns(RuntimeWarning, match="stopped at max_runs 3 with 3 classes found"):
        rows = orvendale.atlas(threshold=("0,2", "0,8"), grid=(9, 9), death_ages=20, max_runs=3, jobs=1)
    assert [row["run"] for row in rows] == [1, 2, 3]


def test_sweep_rows_carry_their_class():
    rows = orvendale.sweep(thresholds=["0,3", "0,6", "1"], death_ages=[15], grid=(11, 11), jobs=2, threshold_class=True)
    for row in rows:
        low, high = (float(row[end].replace(",", ".")) for end in ("threshold_low", "threshold_high"))
        assert low <= row["threshold_value"] <= high
    assert rows[-1]["threshold_high"] == "inf"
    assert "threshold_low" not in orvendale.sweep(thresholds=["0,3"], death_ages=[15], grid=(11, 11))[0]
