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
import os
import shlex
import subprocess

import numpy as np
import pytest
from conftest import CLI

scipy_stats = pytest.importorskip("scipy.stats")
from scipy import optimize, special  # noqa: E402

MEASURES = {"developed": "developed", "filled": "filled_step", "steps": "steps", "settled": "settled_step",
            "period": "period"}
OF_SETTLING = ("settled", "period")
STATS = ("n", "mean", "sd", "se", "ci_low", "ci_high")


def t_quantile(df, p=0.975):
    """Student's t quantile from SciPy's exact distribution function, inverted to the last bit."""
    return optimize.brentq(lambda t: special.stdtr(df, t) - p, 0.0, 100.0, xtol=1e-300, rtol=4 * np.finfo(float).eps,
                           maxiter=500)


def close(actual, expected, relative):
    return actual == expected or abs(actual - expected) <= relative * abs(expected)


def read_csv(text):
    return list(csv.DictReader(io.StringIO(text)))




THRESHOLDS = ("--threshold", "0.1", "--threshold", "0.5", "--threshold", "0.9", "--threshold", "abc")
# The console program's sweeps, by whether they track settling. Death age 10 stops the runs while
# they still differ; by 30 every seed fills the grid. On the small grid, by step 14 every run of
# death age 4 has settled, some of death age 8 at threshold 0.1 and none at 0.5 or 0.9.
CLI_SWEEPS = {
    False: ("--grid", "30x30", *THRESHOLDS, "--death-age", "10", "--death-age", "30"),
    True: ("--grid", "12x12", *THRESHOLDS, "--death-age", "4", "--death-age", "8", "--steps", "14", "--settling"),
}


@pytest.fixture
def sweep_files(cli, tmp_path):
    def run(seeds, settling=False):
        cli("--random", "on", "--seed", f"1:{seeds}", *CLI_SWEEPS[settling], "--summary", "runs.csv",
            "--heatmap-data", "cells.csv")
        return read_csv((tmp_path / "cells.csv").read_text()), read_csv((tmp_path / "runs.csv").read_text())

    return run


def number(text):
    """A CSV field or a summarize() value as a float; None for an empty one."""
    return None if text in ("", None) else float(text)


def check_stats(got, values):
    """Compares n, mean, sd, se and the interval of one group and measure with numpy and SciPy;
    True when the interval had a spread to compare."""
    got = {name: number(got[name]) for name in STATS}
    assert int(got["n"]) == len(values)
    if len(values) == 0:
        assert all(got[name] is None for name in STATS[1:])
        return False
    assert close(got["mean"], np.mean(values), 1e-12)
    if len(values) < 2:
        assert all(got[name] is None for name in STATS[2:])
        return False
    sd, se = np.std(values, ddof=1), scipy_stats.sem(values)
    assert close(got["sd"], sd, 1e-12), (got["sd"], sd)
    assert close(got["se"], se, 1e-12), (got["se"], se)
    if sd == 0:
        # SciPy has no interval of scale 0; ours is the point itself.
        assert got["ci_low"] == got["ci_high"] == got["mean"]
        return False
    half = t_quantile(len(values) - 1) * se
    assert close(got["ci_low"], np.mean(values) - half, 1e-12), (got["ci_low"], np.mean(values) - half)
    assert close(got["ci_high"], np.mean(values) + half, 1e-12), (got["ci_high"], np.mean(values) + half)
    low, high = scipy_stats.t.interval(0.95, len(values) - 1, loc=np.mean(values), scale=se)
    assert close(got["ci_low"], low, 1e-9) and close(got["ci_high"], high, 1e-9)
    return True


def missing(value):
    """Whether a CSV field, a row's value or a summarize() value is empty (NaN from a DataFrame)."""
    return value in ("", None) or (isinstance(value, float) and math.isnan(value))


def check_groups(groups, runs, seeds, key=lambda row: (row["threshold"], row["death_age"]), settling=False):
    """Checks every group's counts and every measure's statistics against the runs' rows; without
    settling, the columns of settling are all empty."""
    compared = 0
    for group in groups:
        own = [r for r in runs if key(r) == key(group)]
        assert int(group["runs"]) == len(own) == seeds
        ran = [r for r in own if r["ending"] in ("automatic stop", "step limit")]
        assert int(group["failed"]) == seeds - len(ran)
        assert int(group["never_filled"]) == sum(1 for r in ran if missing(r["filled_step"]))
        if settling:
            assert int(group["never_settled"]) == sum(1 for r in ran if missing(r["settled_step"]))
        else:
            assert missing(group["never_settled"])
        for measure, column in MEASURES.items():
            got = {name: group[f"{measure}_{name}"] for name in STATS}
            if measure in OF_SETTLING and not settling:
                assert all(missing(value) for value in got.values()), (measure, got)
                continue
            # A period counts only beside the step it settled at.
            present = "settled_step" if measure == "period" else column
            values = np.array([int(r[column]) for r in ran if not missing(r[present])], dtype=float)
            compared += check_stats(got, values)
    return compared


@pytest.mark.parametrize("settling", [False, True], ids=["no settling", "settling"])
@pytest.mark.parametrize("seeds", [2, 3, 6, 30], ids=lambda s: f"{s} seeds")
def test_heatmap_data_against_scipy(sweep_files, seeds, settling):
    cells, runs = sweep_files(seeds, settling)
    assert len(cells) == 8
    # The sweep has spread to compare: some cells' intervals are not a point.
    assert check_groups(cells, runs, seeds, settling=settling) >= 3
    # The threshold the model refuses: every run failed, none averaged in.
    for cell in cells[-2:]:
        assert (cell["threshold"], cell["failed"], cell["developed_n"], cell["developed_mean"]) == ("abc", str(seeds), "0", "")


SWEEP = dict(thresholds=["0,1", "0,5", "0,9", "abc"], death_ages=["10", "30"], grid=(30, 30), random=True)
# The console program's sweep that tracks settling, as sweep() runs it.
SETTLING_SWEEP = dict(thresholds=["0,1", "0,5", "0,9", "abc"], death_ages=["4", "8"], grid=(12, 12), steps=14,
                      random=True, settling=True)
SWEEPS = [pytest.param(SWEEP, id="no settling"), pytest.param(SETTLING_SWEEP, id="settling")]


@pytest.mark.parametrize("sweep", SWEEPS)
@pytest.mark.parametrize("seeds", [2, 5, 30], ids=lambda s: f"{s} seeds")
def test_summarize_against_scipy(seeds, sweep):
    orvendale = pytest.importorskip("orvendale")
    rows = orvendale.sweep(seeds=list(range(1, seeds + 1)), **sweep)
    groups = orvendale.summarize(rows)
    assert [(g["threshold"], g["death_age"]) for g in groups] == [(t, d) for t in sweep["thresholds"] for d in sweep["death_ages"]]
    assert check_groups(groups, rows, seeds, settling=sweep.get("settling", False)) >= 3
    assert [g["failed"] for g in groups[-2:]] == [seeds, seeds]


@pytest.mark.parametrize("settling", [False, True], ids=["no settling", "settling"])
def test_summarize_is_the_heatmap_data(sweep_files, settling):
    """The two front ends give the same numbers for the same runs, to the last bit or next to it:
    the same columns in the same order (but the heat map's own value), empty where the other's are."""
    orvendale = pytest.importorskip("orvendale")
    cells, runs = sweep_files(6, settling)
    if settling:
        # Runs that settled and runs that did not, in one cell and apart.
        assert any(int(c["settled_n"]) > 0 and int(c["never_settled"]) > 0 for c in cells)
        assert any(int(c["settled_n"]) == 0 and int(c["never_settled"]) > 0 for c in cells)
    groups = orvendale.summarize(runs)
    assert len(groups) == len(cells)
    assert list(groups[0]) == [column for column in cells[0] if column != "developed"]
    for group, cell in zip(groups, cells):
        for name, value in group.items():
            expected = number(cell[name]) if name not in ("threshold", "death_age") else cell[name]
            if isinstance(value, float) and expected is not None:
                assert close(value, expected, 4e-16), (name, value, expected)
            else:
                assert value == (int(expected) if isinstance(value, int) else expected), (name, value, expected)


@pytest.mark.parametrize("rows, by, expected", [
    pytest.param([], ("threshold", "death_age"), [], id="no rows"),
    pytest.param([{"threshold": "0,5", "death_age": "80", "ending": "automatic stop", "developed": 5, "filled_step": None,
                   "steps": 80},
                  {"threshold": "0,5", "death_age": "80", "ending": "'x' is not a valid floating point value.",
                   "developed": 0, "filled_step": None, "steps": 0}],
                 "threshold",
                 [{"threshold": "0,5", "runs": 2, "failed": 1, "never_filled": 1,
                   "developed_n": 1, "developed_mean": 5.0, "developed_sd": None, "developed_se": None,
                   "developed_ci_low": None, "developed_ci_high": None,
                   "filled_n": 0, "filled_mean": None, "filled_sd": None, "filled_se": None,
                   "filled_ci_low": None, "filled_ci_high": None,
                   "steps_n": 1, "steps_mean": 80.0, "steps_sd": None, "steps_se": None,
                   "steps_ci_low": None, "steps_ci_high": None,
                   **{f"{measure}_{name}": None for measure in OF_SETTLING for name in STATS}, "never_settled": None}],
                 id="a failed run counted apart, one value has no spread, no settling"),
])
def test_summarize_small_groups(rows, by, expected):
    orvendale = pytest.importorskip("orvendale")
    assert orvendale.summarize(rows, by=by) == expected


ALIKE = {"threshold": "0,5", "death_age": "8", "ending": "step limit", "developed": 5, "filled_step": 3, "steps": 14}


@pytest.mark.parametrize("rows, alike", [
    pytest.param([{**ALIKE, "random": "off", "seed": s} for s in (1, 2, 3)], True, id="random off: one run made thrice"),
    pytest.param([{**ALIKE, "random": True, "seed": s, "start_step": 40} for s in (1, 2)], True,
                 id="from a loaded state: one run made twice"),
    pytest.param([{**ALIKE, "random": "on", "seed": s} for s in (1, 2, 3)], False, id="random cells: replicates"),
    pytest.param([{**ALIKE, "random": "off", "seed": 1}], False, id="one run: nothing to say"),
])
def test_summarize_counts_runs_alike_once(rows, alike):
    orvendale = pytest.importorskip("orvendale")
    import warnings
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        (group,) = orvendale.summarize(rows)
    assert group["runs"] == len(rows)
    assert (group["developed_n"], group["developed_sd"] is None) == ((1, True) if alike or len(rows) == 1 else (len(rows), False))
    assert [str(w.message) for w in said] == (["summarize: the runs of 1 group(s) are alike whatever their seed (random off, "
                                               "or from a loaded state): each group's runs are counted once"] if alike else [])


def run_row(ending, settled_step, period):
    return {"threshold": "0,5", "death_age": "8", "ending": ending, "developed": 5, "filled_step": 3, "steps": 14,
            "settled_step": settled_step, "period": period}


SETTLED = run_row("step limit", 5, 9)
SETTLED_AND_STOPPED = run_row("settled (period 9)", 7, 9)
NEVER_SETTLED = run_row("step limit", None, None)
FAILED = run_row("'x' is not a valid floating point value.", None, None)
UNTRACKED = {**{f"{measure}_{name}": None for measure in OF_SETTLING for name in STATS}, "never_settled": None}


@pytest.mark.parametrize("rows, settling, expected", [
    pytest.param([SETTLED, SETTLED_AND_STOPPED, NEVER_SETTLED, FAILED], None,
                 {"runs": 4, "failed": 1, "steps_n": 3, "settled_n": 2, "settled_mean": 6.0,
                  "settled_sd": math.sqrt(2), "period_n": 2, "period_mean": 9.0, "period_sd": 0.0,
                  "period_ci_low": 9.0, "period_ci_high": 9.0, "never_settled": 1},
                 id="found by the settled steps; the never settled and the failed counted apart"),
    pytest.param([NEVER_SETTLED, FAILED], None, {"failed": 1, "steps_n": 1, **UNTRACKED},
                 id="no settled step: taken as a sweep without settling"),
    pytest.param([NEVER_SETTLED, NEVER_SETTLED, FAILED], True,
                 {"failed": 1, "settled_n": 0, "settled_mean": None, "period_n": 0, "period_mean": None,
                  "never_settled": 2},
                 id="settling said outright: no run settled"),
    pytest.param([SETTLED, NEVER_SETTLED], False, {"steps_n": 2, **UNTRACKED},
                 id="no settling said outright: the settled steps ignored"),
    pytest.param([{**SETTLED, "settled_step": "5", "period": "9", "ending": "step limit"},
                  {**NEVER_SETTLED, "settled_step": "", "period": "9"}], None,
                 {"settled_n": 1, "settled_mean": 5.0, "period_n": 1, "period_mean": 9.0, "never_settled": 1},
                 id="texts of a summary file; a period without its settled step not counted"),
])
def test_summarize_settling(rows, settling, expected):
    orvendale = pytest.importorskip("orvendale")
    (group,) = orvendale.summarize(rows, by="threshold", settling=settling)
    assert {name: group[name] for name in expected} == expected
    with pytest.raises(TypeError, match="summarize\\(\\) argument 'settling' must be a bool, not str"):
        orvendale.summarize(rows, settling="yes")


@pytest.mark.parametrize("sweep", SWEEPS)
def test_summarize_takes_a_dataframe_and_other_keys(sweep):
    orvendale = pytest.importorskip("orvendale")
    pandas = pytest.importorskip("pandas")
    rows = orvendale.sweep(seeds=[1, 2, 3, 4], **sweep)
    # A DataFrame holds filled_step (and settled_step and period) as floats with NaN for the runs
    # that never filled (or settled).
    framed = orvendale.summarize(pandas.DataFrame(rows), by=("death_age",))
    listed = orvendale.summarize(rows, by="death_age")
    assert framed == listed
    assert check_groups(listed, rows, 16, key=lambda row: row["death_age"], settling=sweep.get("settling", False)) >= 1
    with pytest.raises(KeyError, match="summarize: a row has no column 'colour' to group by"):
        orvendale.summarize(rows, by=("colour",))


@pytest.mark.parametrize("df", [1, 2, 3, 4, 7, 10, 99, 1000])
def test_t_quantile_of_the_module(df):
    from orvendale import _summary
    assert close(_summary.t_two_sided(0.95, df), t_quantile(df), 1e-13)


def test_the_guide_example_prints_what_it_shows(cli):
    """The heat map data's example in the guide's page on sweeps, run as printed."""
    page = open(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "guide", "sweeps.md")).read()
    start = page.index("$ orvendale-cli --random on --seed 1:30 --grid 30x30")
    block = page[start:page.index("```", start)].splitlines()
    command = shlex.split(" ".join(line.rstrip("\\") for line in block[:2]).split("|")[0])[2:]
    printed = block[2:]
    columns = [0, 1] + list(range(6, 12))
    lines = cli(*command).splitlines()
    assert [",".join(line.split(",")[k] for k in columns) for line in lines] == printed


def test_halfwidth_heat_map_from_a_sweep_and_its_merge(cli, tmp_path):
    """--heatmap-value halfwidth: the value column is the interval's half-width, t * se, the same
    from the sweep and from merging its summary."""
    cli("--random", "on", "--seed", "1:5", "--grid", "30x30", "--threshold", "0.5", "--threshold", "0.9",
        "--death-age", "10", "--death-age", "30", "--summary", "runs.csv", "--heatmap-data", "direct.csv",
        "--heatmap-value", "halfwidth", "--measure", "steps")
    done = subprocess.run([CLI, "merge", "runs.csv", "--heatmap-data", "merged.csv", "--heatmap-value", "halfwidth",
                           "--measure", "steps"], cwd=tmp_path, capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode()
    direct = (tmp_path / "direct.csv").read_text()
    assert (tmp_path / "merged.csv").read_text() == direct
    cells = read_csv(direct)
    assert list(cells[0])[5] == "steps_halfwidth"
    cli("--random", "on", "--seed", "1:5", "--grid", "30x30", "--threshold", "0.5", "--threshold", "0.9",
        "--death-age", "10", "--death-age", "30", "--heatmap-data", "developed.csv", "--heatmap-value", "halfwidth")
    for cell in read_csv((tmp_path / "developed.csv").read_text()):
        expected = t_quantile(int(cell["developed_n"]) - 1) * float(cell["developed_se"])
        assert close(float(cell["developed_halfwidth"]), expected, 1e-12)
