"""orvendale.sweep against the console program's summary of the same sweep."""

import csv
import io
import json
import os
import re
import subprocess
import sys

import pytest

import orvendale
from conftest import interrupted_rows

SWEEPS = {
    "to the automatic stop, refused texts among them": dict(
        thresholds=["0,5", "0,35", "abc", "1e400"], death_ages=["30", "0x14", "8 "], seeds=[3, 9],
        random=True, steps=None),
    "step limit past the stop, aging off": dict(
        thresholds=["0.3", "-1", ".", "0.45"], death_ages=["25", "-4", "0"], seeds=[1], grid=(40, 30), separator=".",
        aging=False, steps=70),
    "a grid that fills": dict(thresholds=["-1", "0,2"], death_ages=["12"], seeds=[0], grid=(12, 9), steps=30),
}


def same(value, text):
    """Whether a row's value is the summary's text: a real as the same double (the summary writes the
    shortest text that reads back to it, which may differ from Python's repr, as 1 and 1.0)."""
    if isinstance(value, float):
        return text != "" and float(text) == value
    return text == ("" if value is None else str(value))


@pytest.mark.parametrize("settings", SWEEPS.values(), ids=SWEEPS.keys())
def test_rows_equal_the_console_programs_summary(cli, settings):
    rows = orvendale.sweep(**settings, jobs=2)
    columns, rows_count = settings.get("grid", (101, 101))
    arguments = ["--grid", f"{columns}x{rows_count}", "--separator", settings.get("separator", ","),
                 "--aging", "on" if settings.get("aging", True) else "off",
                 "--random", "on" if settings.get("random", False) else "off", "--jobs", 2, "--summary", "-"]
    for name, option in (("thresholds", "--threshold"), ("death_ages", "--death-age"), ("seeds", "--seed")):
        for value in settings[name]:
            arguments += [option, value]
    if settings["steps"] is not None:
        arguments += ["--steps", settings["steps"]]
    summary = list(csv.DictReader(io.StringIO(cli(*arguments))))

    assert len(rows) == len(summary)
    assert [row["run"] for row in rows] == list(range(1, len(rows) + 1))
    for ours, theirs in zip(rows, summary):
        for column, text in theirs.items():
            assert same(ours[column], text), f"run {theirs['run']}, column {column}: {ours[column]!r} against {text!r}"


def test_rows_hold_the_runs():
    rows = orvendale.sweep(["-1", "0,5", "zz"], [12], grid=(12, 9), steps=30)
    full, defaults, refused = rows
    assert full["filled_step"] == 1 and full["threshold_value"] == -1.0
    assert full["born"] > full["developed"] and full["died"] > 0
    assert defaults["ending"] == "step limit" and defaults["steps"] == 30 and defaults["seed"] is None
    assert refused["ending"] == "'zz' is not a valid floating point value." and refused["steps"] == 0
    assert refused["threshold_value"] is None and refused["filled_step"] is None
    m = orvendale.Model(grid=(12, 9), threshold="0,5", death_age=12, separator=",")
    m.run(30, past_stop=True)
    assert defaults["developed"] == m.developed.sum()
    assert (defaults["born"], defaults["died"]) == (m.series["born"].sum(), m.series["died"].sum())


def test_a_death_age_that_never_stops_needs_steps():
    with pytest.raises(ValueError, match="steps is required: the death age '-4' never stops the run by itself"):
        orvendale.sweep(["0,5"], ["80", "-4"])


# A worker thread the system refuses (under a limit of address space its stack cannot be mapped)
# leaves the runs to the threads there are, down to the calling one: the rows of every run come
# back, as without the limit, with a RuntimeWarning that says why. In a process of its own, under
# the limit.
LIMITED_SWEEP = """
import json, sys, warnings
import orvendale
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    rows = orvendale.sweep([f"0,{n:03d}" for n in range(1, 301)], [20], grid=(30, 30), jobs=128)
print(json.dumps({"rows": rows, "warnings": [f"{w.category.__name__}: {w.message}" for w in caught]}))
"""
REFUSALS = {
    "some threads": (8192, 1000000, r"RuntimeWarning: the system refused a thread after (\d+) of jobs=128 "
                                    r"\(Resource temporarily unavailable\): the runs went on \1 at a time"),
    "no thread at all": (2000000, 1500000, r"RuntimeWarning: the system refused the first thread of jobs=128 "
                                           r"\(Resource temporarily unavailable\): the runs went on one at a time"),
}


@pytest.mark.parametrize("stack_kb,address_space_kb,said", REFUSALS.values(), ids=REFUSALS.keys())
def test_refused_threads_keep_every_row(stack_kb, address_space_kb, said):
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer reserves terabytes of address space: it cannot start under a limit of it")
    free = orvendale.sweep([f"0,{n:03d}" for n in range(1, 301)], [20], grid=(30, 30), jobs=2)
    done = subprocess.run(["/bin/bash", "-c", f'ulimit -s {stack_kb} && ulimit -v {address_space_kb} && exec "$0" -c "$1"',
                           sys.executable, LIMITED_SWEEP], capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode()
    limited = json.loads(done.stdout)
    assert len(limited["warnings"]) == 1 and re.fullmatch(said, limited["warnings"][0]), limited["warnings"]
    assert limited["rows"] == free


def test_numbers_beside_the_texts_and_progress():
    heard = []
    rows = orvendale.sweep(["0,5", "2,5e-1", "zz"], ["0x14", 12, "$A", "ten"], grid=(12, 9), steps=3, jobs=2,
                           progress=lambda done, total: heard.append((done, total)))
    assert [(row["threshold_value"], row["death_age_value"]) for row in rows[:4]] == [
        (0.5, 20), (0.5, 12), (0.5, 10), (0.5, None)]
    assert rows[4]["threshold_value"] == 0.25 and rows[8]["threshold_value"] is None
    assert heard == [(n, 12) for n in range(1, 13)]


# A sweep stopped by Ctrl-C from outside the process: KeyboardInterrupt carries the rows of the runs
# that finished, each whole, in run order.
INTERRUPTED_SWEEP = """
import json, sys
import orvendale
def progress(done, total):
    if done == 2:
        print("running", flush=True)
try:
    orvendale.sweep([f"0,{n:03d}" for n in range(1, 400)], [-1], grid=(200, 200), steps=400, jobs=2,
                    progress=progress)
    print(json.dumps({"finished": True}))
except KeyboardInterrupt as stopped:
    print(json.dumps({"rows": stopped.rows}))
"""


def test_ctrl_c_keeps_the_finished_rows():
    rows = interrupted_rows(INTERRUPTED_SWEEP)
    assert 2 <= len(rows) < 399
    assert [row["run"] for row in rows] == sorted(row["run"] for row in rows)
    alone = orvendale.sweep([rows[-1]["threshold"]], [-1], grid=(200, 200), steps=400)[0]
    assert {**rows[-1], "run": 1} == alone and all(row["steps"] == 400 for row in rows)


def test_jobs_follow_the_cpu_affinity():
    script = ("import orvendale\nfrom orvendale import _core\nasked = []\nsweep = _core._sweep\n"
              "_core._sweep = lambda *a: asked.append(a[8]) or sweep(*a)\n"
              "orvendale.sweep(['0,5'], [5])\nprint(asked[0])")
    for cpus in ("0", "0,1"):
        if not set(map(int, cpus.split(","))) <= os.sched_getaffinity(0):
            continue
        done = subprocess.run(["taskset", "-c", cpus, sys.executable, "-c", script], capture_output=True, text=True,
                              timeout=120)
        assert done.returncode == 0, done.stderr
        assert done.stdout == f"{len(cpus.split(','))}\n"


# One table of sweeps for both front ends: the console program with its options, the module with its
# keywords. "cli" replaces what the console program is given where it spells a value otherwise (a
# range for the list of its values).
DESIGN = 'threshold,death_age,seed,random\n"0,3",12,4,on\n"0,45",0x10,,off\nzz,9,,off\n"0,25",0,7,on\n'
BOTH = {
    "ranges": dict(thresholds=["0,2", "0,3", "0,4"], death_ages=["10", "12", "14"], seeds=[1, 2], random=True,
                   grid=(20, 20), cli=dict(thresholds=["0,2:0,4:3"], death_ages=["10:14:2"], seeds=["1:2"])),
    "a design": dict(design=DESIGN, grid=(15, 15)),
    "a loaded state": dict(load_state=True, thresholds=["0,4", "0,6"], death_ages=["30", "-3", "0"], steps=10),
    "a loaded state to its death age": dict(load_state=True, thresholds=["0,5"], death_ages=["9", "$1E"]),
    "death ages 0 and negative": dict(thresholds=["0,5", "1"], death_ages=["0", "-2", "5"], steps=8, grid=(9, 9)),
    "death age 0 without steps": dict(thresholds=["0,5", "1"], death_ages=["0"], grid=(9, 9)),
    "odd grids": dict(thresholds=["0,1"], death_ages=["6"], grid=(7, 3), aging=False, steps=12),
    "a grid of one cell": dict(thresholds=["-1", "0,5"], death_ages=["3"], grid=(1, 1)),
    "random cells with seeds": dict(thresholds=["0,35"], death_ages=["20"], seeds=[0, 4294967295], random=True,
                                    grid=(31, 17)),
    "random cells, the seed drawn": dict(thresholds=["0,35", "0,5"], death_ages=["20"], random=True, grid=(31, 17)),
    # Runs that settle (with periods 6 and 1) and one that does not within its steps.
    "settling": dict(thresholds=["0,5", "1,5"], death_ages=["5", "100"], steps=25, grid=(12, 12), settling=True),
    "settling from a loaded state": dict(load_state=True, thresholds=["0,5"], death_ages=["9", "40"], steps=40,
                                         settling=True),
}


def cli_arguments_of(settings, files):
    """The console program's arguments for a sweep of the module's keywords."""
    spelt = {**settings, **settings.get("cli", {})}
    columns, rows = settings.get("grid", (101, 101))
    arguments = ["--separator", settings.get("separator", ","), "--aging", "on" if settings.get("aging", True) else "off",
                 "--jobs", 2, "--summary", "-"]
    if "load_state" not in settings:
        arguments += ["--grid", f"{columns}x{rows}"]
    if not settings.get("design") and "load_state" not in settings:
        arguments += ["--random", "on" if settings.get("random", False) else "off"]
    for name, option in (("thresholds", "--threshold"), ("death_ages", "--death-age"), ("seeds", "--seed")):
        for value in spelt.get(name, []):
            if value is not None:
                arguments += [option, value]
    if settings.get("steps") is not None:
        arguments += ["--steps", settings["steps"]]
    if settings.get("settling"):
        arguments += ["--settling"]
    for name, option in (("design", "--design"), ("load_state", "--load-state")):
        if name in files:
            arguments += [option, files[name]]
    return [str(each) for each in arguments]


def module_keywords_of(settings, files):
    keywords = {key: value for key, value in settings.items() if key != "cli"}
    keywords.update(files)
    return keywords


def files_of(settings, tmp_path, cli):
    """The files a sweep of the table reads: its design, and a state the console program saved."""
    files = {}
    if settings.get("design"):
        (tmp_path / "design.csv").write_text(settings["design"])
        files["design"] = str(tmp_path / "design.csv")
    if "load_state" in settings:
        cli("--grid", "17x13", "--steps", "6", "--random", "on", "--seed", "5", "--save-state", "start.state")
        files["load_state"] = str(tmp_path / "start.state")
    return files


@pytest.mark.parametrize("settings", BOTH.values(), ids=BOTH.keys())
def test_both_front_ends_give_the_same_summary(cli, tmp_path, settings):
    files = files_of(settings, tmp_path, cli)
    rows = orvendale.sweep(**module_keywords_of(settings, files), jobs=2)
    if settings.get("random") and not settings.get("seeds"):
        # The seed drawn for the sweep is recorded in every row: the console program given it runs
        # the same runs.
        drawn = {row["seed"] for row in rows}
        assert len(drawn) == 1 and None not in drawn
        settings = {**settings, "seeds": [drawn.pop()]}
    summary = list(csv.DictReader(io.StringIO(cli(*cli_arguments_of(settings, files)))))
    assert len(rows) == len(summary) > 0
    for ours, theirs in zip(rows, summary):
        for column, text in theirs.items():
            assert same(ours[column], text), f"run {theirs['run']}, column {column}: {ours[column]!r} against {text!r}"


@pytest.mark.parametrize("settings", [
    BOTH["settling"],
    pytest.param(dict(thresholds=["0,3", "0,6"], death_ages=["5", "40"], seeds=[1, 2], random=True, grid=(20, 20), steps=60),
                 id="random cells"),
    pytest.param(dict(thresholds=["0,4"], death_ages=["7"], grid=(9, 7), aging=False, steps=30), id="aging off"),
])
def test_settling_is_in_the_rows_and_changes_nothing_else(settings):
    """settling=True fills settled_step and period (whole numbers, or None for a run that did not
    settle), and every other column is the untracked sweep's."""
    settings = {key: value for key, value in settings.items() if key not in ("cli", "settling")}
    plain = orvendale.sweep(**settings, jobs=2)
    tracked = orvendale.sweep(**settings, jobs=2, settling=True)
    assert all(row["settled_step"] is None and row["period"] is None for row in plain)
    settled = [row for row in tracked if row["settled_step"] is not None]
    assert settled, "no run settled"
    for row in tracked:
        assert (row["settled_step"] is None) == (row["period"] is None)
        if row["settled_step"] is not None:
            assert type(row["settled_step"]) is int and type(row["period"]) is int and row["period"] >= 1
            # The repeat is seen within the run's steps.
            assert row["settled_step"] + row["period"] <= row["steps"]
    for ours, theirs in zip(tracked, plain):
        assert {k: v for k, v in ours.items() if k not in ("settled_step", "period")} == \
               {k: v for k, v in theirs.items() if k not in ("settled_step", "period")}


# Sweeps both refuse before any run, with the same reason where both give one.
REFUSED = {
    "a death age that never stops": (dict(thresholds=["0,5"], death_ages=["12", "-2"]),
                                     "steps is required: the death age '-2' never stops the run by itself"),
    "a loaded state past its death age": (dict(load_state=True, death_ages=["6"]),
                                          "steps is required: the loaded state is at step 6, not before the death age '6'"),
    "a design's unknown column": (dict(design="threshold,colour\n0,5,red\n"), "unknown column 'colour'"),
    "a design's death age that never stops": (dict(design="death_age\n-1\n"),
                                              "steps is required: the death age '-1' never stops the run by itself"),
    "a grid of no columns": (dict(grid=(0, 5)), None),
    "a grid too wide": (dict(grid=(4097, 5)), None),
}


@pytest.mark.parametrize("settings,reason", REFUSED.values(), ids=REFUSED.keys())
def test_both_front_ends_refuse_the_same_sweeps(cli, tmp_path, settings, reason):
    files = files_of(settings, tmp_path, cli)
    with pytest.raises(ValueError) as refused:
        orvendale.sweep(**module_keywords_of(settings, files))
    done = subprocess.run([os.environ["ORVENDALE_CLI"], *cli_arguments_of(settings, files)], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 2 and done.stdout == "", done.stderr
    if reason:
        assert reason in str(refused.value) and reason in done.stderr, (str(refused.value), done.stderr)


@pytest.mark.parametrize("keywords,said", [
    (dict(thresholds=["0,5", "0,50"]), "thresholds: '0,50' is '0,5' again: a sweep runs each run once"),
    (dict(thresholds=[0.5, "0,5"]), "thresholds: '0,5' is '0,5' again"),
    (dict(death_ages=["20", "0x14"]), "death_ages: '0x14' is '20' again: a sweep runs each run once"),
    (dict(seeds=[3, 3], random=True), "seeds: 3 is given twice: a sweep runs each run once"),
])
def test_one_run_twice_is_refused(keywords, said):
    with pytest.raises(ValueError, match=re.escape(said)):
        orvendale.sweep(**keywords, steps=1, grid=(5, 5))
