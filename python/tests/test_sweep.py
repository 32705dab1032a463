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
