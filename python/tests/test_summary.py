"""The statistics per heat-map cell, checked against Debian's SciPy and numpy.

The console program's --heatmap-data gives, for every threshold and death age and every measure,
the count, mean, standard deviation (n - 1), standard error and a 95 % Student's t interval of the
runs that did not fail. Here each number is worked out again from the runs' summary rows.

SciPy 1.10's t.ppf (and so t.interval) finds the quantile by a root search that stops early: it is
off by up to 4e-10 relative (2e-11 for one degree of freedom, where the exact quantile is
tan(0.475 pi)). Its distribution function, scipy.special.stdtr, is exact to the last bit, so the
intervals are compared to 1e-12 with the quantile that stdtr gives when inverted to full
precision, and to t.interval within its own search's tolerance.
"""

import csv
import io
import math

import numpy as np
import pytest

scipy_stats = pytest.importorskip("scipy.stats")
from scipy import optimize, special  # noqa: E402

MEASURES = {"developed": "developed", "filled": "filled_step", "steps": "steps"}
STATS = ("n", "mean", "sd", "se", "ci_low", "ci_high")


def t_quantile(df, p=0.975):
    """Student's t quantile from SciPy's exact distribution function, inverted to the last bit."""
    return optimize.brentq(lambda t: special.stdtr(df, t) - p, 0.0, 100.0, xtol=1e-300, rtol=4 * np.finfo(float).eps,
                           maxiter=500)


def close(actual, expected, relative):
    return actual == expected or abs(actual - expected) <= relative * abs(expected)


def read_csv(text):
    return list(csv.DictReader(io.StringIO(text)))




@pytest.fixture
def sweep_files(cli, tmp_path):
    def run(seeds):
        # Death age 10 stops the runs while they still differ; by 30 every seed fills the grid.
        cli("--random", "on", "--seed", f"1:{seeds}", "--grid", "30x30",
            "--threshold", "0.1", "--threshold", "0.5", "--threshold", "0.9", "--threshold", "abc",
            "--death-age", "10", "--death-age", "30", "--summary", "runs.csv", "--heatmap-data", "cells.csv")
        return read_csv((tmp_path / "cells.csv").read_text()), read_csv((tmp_path / "runs.csv").read_text())

    return run


@pytest.mark.parametrize("seeds", [2, 3, 6, 30], ids=lambda s: f"{s} seeds")
def test_heatmap_data_against_scipy(sweep_files, seeds):
    cells, runs = sweep_files(seeds)
    assert len(cells) == 8
    compared = 0
    for cell in cells:
        own = [r for r in runs if (r["threshold"], r["death_age"]) == (cell["threshold"], cell["death_age"])]
        assert int(cell["runs"]) == len(own) == seeds
        good = [r for r in own if r["ending"] in ("automatic stop", "step limit")]
        assert int(cell["failed"]) == seeds - len(good)
        for measure, column in MEASURES.items():
            got = {name: cell[f"{measure}_{name}"] for name in STATS}
            values = np.array([int(r[column]) for r in good if r[column] != ""], dtype=float)
            assert int(got["n"]) == len(values)
            if len(values) == 0:
                assert all(got[name] == "" for name in STATS[1:])
                continue
            assert close(float(got["mean"]), np.mean(values), 1e-12)
            if len(values) < 2:
                assert all(got[name] == "" for name in STATS[2:])
                continue
            sd = np.std(values, ddof=1)
            se = scipy_stats.sem(values)
            assert close(float(got["sd"]), sd, 1e-12), (measure, got["sd"], sd)
            assert close(float(got["se"]), se, 1e-12), (measure, got["se"], se)
            low, high = float(got["ci_low"]), float(got["ci_high"])
            if sd == 0:
                # SciPy has no interval of scale 0; the program's is the point itself.
                assert low == high == float(got["mean"])
                continue
            half = t_quantile(len(values) - 1) * se
            assert close(low, np.mean(values) - half, 1e-12), (measure, low, np.mean(values) - half)
            assert close(high, np.mean(values) + half, 1e-12), (measure, high, np.mean(values) + half)
            scipy_low, scipy_high = scipy_stats.t.interval(0.95, len(values) - 1, loc=np.mean(values), scale=se)
            assert close(low, scipy_low, 1e-9) and close(high, scipy_high, 1e-9)
            compared += 1
    # The sweep has spread to compare: some cells' intervals are not a point.
    assert compared >= 3
    # The threshold the model refuses: every run failed, none averaged in.
    for cell in cells[-2:]:
        assert (cell["threshold"], cell["failed"], cell["developed_n"], cell["developed_mean"]) == ("abc", str(seeds), "0", "")
