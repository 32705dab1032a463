"""orvendale.Model against the model's known counts and the console program's files."""

import fractions
import gc
import json
import math
import os
import subprocess
import sys
import threading
import time
import zlib

import numpy as np
import pytest

import orvendale
from conftest import hex_value, longdouble_value, read_png, read_state, state_cells

# The defaults' developed cells after steps 1 to 12.
DEVELOPED = [1, 1, 1, 1, 9, 9, 13, 21, 25, 37, 45, 61]


@pytest.mark.parametrize("steps,developed", list(enumerate(DEVELOPED, start=1)))
def test_developed_cells_of_the_defaults(steps, developed):
    m = orvendale.Model()
    assert m.run(steps) == "step limit"
    assert m.step_count == steps
    assert m.developed.sum() == developed == m.state.sum()
    assert list(m.series["developed"]) == [0] + DEVELOPED[:steps]


# Runs of the model in Python and in the console program, each as keyword arguments of Model,
# the steps, and whether the run starts from a second set-up.
RUNS = {
    "defaults, 12 steps": (dict(), 12, False),
    "defaults to the automatic stop": (dict(), 80, False),
    "random cells, full stop": (dict(grid=(60, 40), threshold="0.35", death_age="30", separator=".", random=True,
                                      seed=7), 200, False),
    "aging off past the stop": (dict(grid=(37, 23), threshold="0.4", death_age="25", aging=False), 60, False),
    "one column": (dict(grid=(1, 30), threshold="0.1", death_age="40"), 30, False),
    "only the set-up": (dict(grid=(45, 33), random=True, seed=11), 0, True),
    "set-up anew after steps": (dict(grid=(45, 33), random=True, seed=11), 5, True),
}


def cli_arguments(settings, setup=True):
    """The console program's options for settings; without the set-up's when it loads a state."""
    columns, rows = settings.get("grid", (101, 101))
    arguments = ["--grid", f"{columns}x{rows}", "--threshold", settings.get("threshold", "0.5"),
                 "--death-age", settings.get("death_age", "80"), "--separator", settings.get("separator", "."),
                 "--aging", "on" if settings.get("aging", True) else "off"]
    if setup:
        arguments += ["--random", "on" if settings.get("random", False) else "off", "--seed", settings.get("seed", 1)]
    return arguments


@pytest.mark.parametrize("settings,steps,setup_again", RUNS.values(), ids=RUNS.keys())
def test_the_same_run_as_the_console_program(cli, tmp_path, settings, steps, setup_again):
    m = orvendale.Model(**settings)
    if setup_again:
        # A set-up with the same seed on a model that has stepped: what --steps 0 gives, apart
        # from the rounding mode the steps switched.
        m.run(steps)
        m.setup(seed=settings["seed"])
        assert m.step_count == 0
    else:
        m.run(steps, past_stop=True)
    cli(*cli_arguments(settings), "--steps", 0 if setup_again else steps, "--png", "cli.png",
        "--save-state", "cli.state")

    assert np.array_equal(m.picture, read_png(tmp_path / "cli.png"))
    lines, fields = read_state(tmp_path / "cli.state")
    compared = ["state", "birth_step", "age", "shade"]
    if setup_again and steps:
        # A set-up keeps the rounding mode the steps switched and every cell's Age, as the window's.
        assert m.rounding == "toward-zero"
        compared.remove("age")
    else:
        assert state_cells(m._state_text()) == state_cells("\n".join(lines))
    for name in compared:
        assert np.array_equal(getattr(m, name), fields[name]), name
    # The potentials bit for bit: the exact values of the view's 80-bit numbers and of the file's.
    for name in ("potential", "next_potential"):
        view = getattr(m, name)
        assert view.dtype == np.longdouble
        mismatches = [(i, j) for (i, j), text in np.ndenumerate(fields[name])
                      if longdouble_value(view[i, j]) != hex_value(text)]
        assert not mismatches, f"{name} differs at [row, column] {mismatches[:5]}"


@pytest.mark.parametrize("direction", ["python to cli", "cli to python"])
def test_states_both_ways(cli, tmp_path, direction):
    settings = dict(grid=(50, 40), threshold="0.3", death_age="20", random=True, seed=5)
    arguments = cli_arguments(settings)
    if direction == "python to cli":
        first = orvendale.Model(**settings)
        first.run(30, past_stop=True)
        first.save_state(tmp_path / "start.state")
    else:
        cli(*arguments, "--steps", 30, "--save-state", "start.state")
    m = orvendale.Model.load_state(tmp_path / "start.state", threshold="0.3", death_age="20")
    assert m.grid == (50, 40) and m.step_count == 30
    m.run(25, past_stop=True)
    cli(*cli_arguments(settings, setup=False), "--load-state", "start.state", "--steps", 25,
        "--save-state", "end.state")
    assert state_cells(m._state_text()) == state_cells((tmp_path / "end.state").read_bytes())


STATES = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "states")
RECORDED = dict(threshold="0,6", death_age="12", separator=",", aging=True, random=True, seed=11)


@pytest.mark.parametrize("given, expected, developed", [
    (dict(), RECORDED, 905),
    (dict(separator="."), {**RECORDED, "threshold": "0.6", "separator": "."}, 905),
    (dict(threshold="0,5", aging=False), {**RECORDED, "threshold": "0,5", "aging": False}, 1077),
    (dict(death_age="8", random=False, seed=3), {**RECORDED, "death_age": "8", "random": False, "seed": 3}, 905),
], ids=["the file's run", "separator given", "threshold and aging given", "death age and set-up given"])
def test_load_state_takes_the_run_the_file_records(cli, tmp_path, given, expected, developed):
    # A checkpoint of the console program at step 5 of threshold 0,6 and death age 12, continued
    # here, ends where the run that was never stopped ends; what is given overrides the file.
    run = ["--separator", ",", "--grid", "60x40", "--random", "on", "--seed", 11, "--threshold", "0,6",
           "--death-age", 12]
    assert ",12,automatic stop,905," in cli(*run, "--summary", "-")
    cli(*run, "--steps", 5, "--save-state", "checkpoint.state")
    m = orvendale.Model.load_state(tmp_path / "checkpoint.state", **given)
    assert {name: getattr(m, name) for name in expected} == expected
    m.run(7, past_stop=True)
    assert (m.step_count, int(m.developed.sum())) == (12, developed)


def test_load_state_of_version_1_keeps_the_defaults():
    m = orvendale.Model.load_state(os.path.join(STATES, "version1_random.state"))
    assert (m.threshold, m.death_age, m.separator, m.aging, m.random) == (0.5, 80, ".", True, False)
    m = orvendale.Model.load_state(os.path.join(STATES, "version1_random.state"), threshold="0,3", separator=",")
    assert (m.threshold, m.separator) == ("0,3", ",")


@pytest.mark.parametrize("settings", [
    dict(grid=(9, 7), threshold="0.45", death_age="$1F", separator=".", aging=False),
    dict(grid=(9, 7), random=True, seed=4_000_000_000),
], ids=["parameters", "random set-up"])
def test_saved_state_records_the_model(tmp_path, settings):
    m = orvendale.Model(**settings)
    m.run(4, past_stop=True)
    m.save_state(tmp_path / "m.state")
    text = (tmp_path / "m.state").read_text()
    assert text.startswith("Orvendale state 3\n") and "\nplan none\n" in text
    again = orvendale.Model.load_state(tmp_path / "m.state")
    # The texts the steps read: a threshold given as a number comes back as its text.
    for name in ("_threshold_text", "_death_age_text", "separator", "aging", "random"):
        assert getattr(again, name) == getattr(m, name), name
    assert ("\nseed none\n" in text) != m.random
    if m.random:
        assert again.seed == m.seed
    assert again._state_text() == m._state_text()


def test_a_refused_state_file_names_the_file_and_line(tmp_path):
    path = tmp_path / "bad.state"
    text = orvendale.Model(grid=(3, 2))._state_text().replace(b"step 0", b"step x")
    path.write_bytes(text)
    with pytest.raises(ValueError, match=r"^.*bad\.state, line 3: ") as refused:
        orvendale.Model.load_state(path)
    assert not isinstance(refused.value, orvendale.ModelError)


def with_run_line(text, key, value):
    """A state file's text with the line of its run that starts with key holding value instead, and
    its checksum made anew: a file this program could have read but would not write."""
    lines = text.decode().split("\n")
    lines = [f"{key} {value}" if line.startswith(key + " ") else line for line in lines]
    at = next(n for n, line in enumerate(lines) if line.startswith("crc32 "))
    above = "".join(line + "\n" for line in lines[:at])
    lines[at] = f"crc32 {zlib.crc32(above.encode()):08x}"
    return "\n".join(lines)


# A parameter of the file's run that the model refuses: the line changed, what load_state is given,
# and the line, parameter and reason of the refusal.
REFUSED_RUNS = {
    "a threshold that is no number": ("threshold", "abc", {}, 5, "threshold", "abc",
                                      "read with the separator '.', 'abc' is not a valid floating point value."),
    "a threshold of the other separator": ("threshold", "0,5", {}, 5, "threshold", "0,5",
                                           "read with the separator '.', '0,5' is not a valid floating point value."),
    "a death age of 0": ("death-age", "0", {}, 7, "death_age", "0", "Floating point division by zero."),
    "a death age that is no number": ("death-age", "x", {}, 7, "death_age", "x", "'x' is not a valid integer value."),
    "a separator of neither kind": ("separator", ";", {}, 6, "separator", ";", "it must be '.' or ','"),
    "the file's threshold not written with its separator, under the one given": (
        "separator", ";", dict(separator=","), 5, "threshold", "0.5",
        "read with the separator ',', '0.5' is not a valid floating point value."),
}


@pytest.mark.parametrize("key, value, given, line, parameter, shown, reason", REFUSED_RUNS.values(),
                         ids=REFUSED_RUNS.keys())
def test_a_refused_run_in_a_state_file_is_refused_as_it_loads(tmp_path, key, value, given, line, parameter, shown,
                                                               reason):
    m = orvendale.Model(grid=(5, 5))
    m.run(3)
    path = tmp_path / "run.state"
    path.write_text(with_run_line(m._state_text(), key, value))
    with pytest.raises(orvendale.ModelError) as refused:
        orvendale.Model.load_state(path, **given)
    assert str(refused.value) == (f"{path}, line {line}: the {parameter} '{shown}' of the file's run is refused: "
                                  f"{reason}")
    assert (refused.value.parameter, refused.value.value) == (parameter, shown)


@pytest.mark.parametrize("key, value, given, threshold", [
    ("threshold", "abc", dict(threshold="0.4"), "0.4"),
    ("death-age", "0", dict(death_age=30), 0.5),
    ("separator", ";", dict(separator=","), "0,5"),
], ids=["threshold", "death age", "separator"])
def test_a_refused_value_of_the_file_is_not_read_where_another_is_given(tmp_path, key, value, given, threshold):
    m = orvendale.Model(grid=(5, 5))
    m.run(3)
    text = m._state_text()
    if key == "separator":
        # The file's threshold written with its own separator; the one given reads it.
        text = with_run_line(text, "threshold", "0;5").encode()
    (tmp_path / "run.state").write_text(with_run_line(text, key, value))
    loaded = orvendale.Model.load_state(tmp_path / "run.state", **given)
    assert loaded.threshold == (threshold if isinstance(threshold, str) else loaded.threshold)
    assert loaded.run(5) == "step limit" and loaded.step_count == 8


def test_a_model_is_made_once(tmp_path):
    m = orvendale.Model(grid=(21, 21), threshold=0.3, death_age=80)
    m.run(5)
    age, before = m.age, m._state_text()
    with pytest.raises(TypeError, match=r"^Model\.__init__\(\) is refused on a model already made: make a new one"):
        m.__init__(grid=(5, 5), threshold=0.7, death_age=20)
    # Nothing of the call reached the model: what it shows, what it runs and what it saves.
    assert (m.grid, m.threshold, m.death_age, m.step_count) == ((21, 21), 0.3, 80, 5)
    assert m._state_text() == before and age.shape == (21, 21)
    m.run(3)
    straight = orvendale.Model(grid=(21, 21), threshold=0.3, death_age=80)
    straight.run(8)
    assert m._state_text() == straight._state_text()


def test_a_missing_state_file_raises_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        orvendale.Model.load_state(tmp_path / "none.state")


# A file of gigabytes that is no state is refused after its first megabyte: within a second, and
# with the peak resident size of the interpreter and the module (in a process of their own) still
# under 100 MB. The second file is 1 GB of which the first 16 MB are random bytes, the rest a hole.
HUGE_FILES = {"3 GB of zeros": (3 << 30, 0), "1 GB starting with 16 MB of random bytes": (1 << 30, 16 << 20)}
# The peak is this process's own (VmHWM): getrusage's ru_maxrss keeps the peak of the process that
# started it, pytest's, which grows with the tests run before.
LOAD_HUGE_FILE = """
import json, sys, time
import orvendale
def peak_kb():
    return next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
before = peak_kb()
start = time.monotonic()
try:
    orvendale.Model.load_state(sys.argv[1])
    refused = None
except ValueError as error:
    refused = str(error)
seconds = time.monotonic() - start
print(json.dumps({"refused": refused, "seconds": seconds, "before_kb": before,
                  "peak_kb": peak_kb()}))
"""


@pytest.mark.parametrize("size,random_bytes", HUGE_FILES.values(), ids=HUGE_FILES.keys())
def test_a_huge_file_is_refused_at_once(tmp_path, size, random_bytes):
    path = tmp_path / "big.bin"
    with open(path, "wb") as stream:
        for _ in range(random_bytes >> 20):
            stream.write(os.urandom(1 << 20))
        stream.truncate(size)
    done = subprocess.run([sys.executable, "-c", LOAD_HUGE_FILE, str(path)], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    result = json.loads(done.stdout)
    print(result)
    assert result["refused"] == f'{path}, line 1: not an Orvendale state file (expected "Orvendale state 3")'
    assert result["seconds"] < 3  # a whole read of the file takes several seconds; the memory is the sharp check
    assert result["peak_kb"] - result["before_kb"] < 16 << 10
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):  # the sanitizers' own memory is far more
        assert result["peak_kb"] < 100 << 10


def test_a_save_into_a_missing_folder_names_the_file(tmp_path):
    path = tmp_path / "no such folder" / "m.state"
    with pytest.raises(FileNotFoundError) as refused:
        orvendale.Model(grid=(3, 2)).save_state(path)
    assert refused.value.filename == str(path)
    assert list(tmp_path.iterdir()) == []


# Each message of the window's error box, from the parameter that causes it (the separator is ".").
ERRORS = {
    "threshold with the other separator": (dict(threshold="0,5"), "'0,5' is not a valid floating point value."),
    "empty threshold": (dict(threshold=""), "'' is not a valid floating point value."),
    "threshold beyond a double": (dict(threshold="1e400"), "Floating point overflow."),
    "death age with a space": (dict(death_age="80 "), "'80 ' is not a valid integer value."),
    "death age beyond 32 bits": (dict(death_age=2 ** 31), "'2147483648' is not a valid integer value."),
    "death age 0": (dict(death_age=0), "Floating point division by zero."),
    # A long text is shortened in its middle, as the window's box shortens it.
    "threshold of a million characters": (
        dict(threshold="9" * 10 ** 6),
        "'" + "9" * 120 + "\u2026" + "9" * 120 + "' (1000000 characters) is not a valid floating point value."),
    "death age of 301 characters, counted as characters": (
        dict(death_age="\u00e9" * 301),
        "'" + "\u00e9" * 120 + "\u2026" + "\u00e9" * 120 + "' (301 characters) is not a valid integer value."),
    "death age of 300 characters, whole": (
        dict(death_age="\u00e9" * 300), "'" + "\u00e9" * 300 + "' is not a valid integer value."),
}


@pytest.mark.parametrize("change,message", ERRORS.values(), ids=ERRORS.keys())
def test_errors_come_when_given_and_leave_the_model_unchanged(change, message):
    ((name, value),) = change.items()

    def check(error):
        assert isinstance(error, ValueError)
        assert (error.parameter, error.value) == (name, value)
        shown = repr(value) if len(repr(value)) <= 300 else None
        if shown:
            where = " (separator '.')" if name == "threshold" else ""
            assert str(error) == f"{name}={shown} is refused{where}. {message}"
        else:
            assert str(error).startswith(f"{name}={repr(value)[:120]}\u2026") and str(error).endswith(". " + message)
            assert len(str(error)) < 1000

    with pytest.raises(orvendale.ModelError) as refused:
        orvendale.Model(grid=(30, 20), **change)
    check(refused.value)
    m = orvendale.Model(grid=(30, 20), random=True, seed=3)
    m.run(6)
    before, settings = m._state_text(), repr(m)
    with pytest.raises(orvendale.ModelError) as refused:
        setattr(m, name, value)
    check(refused.value)
    assert repr(m) == settings
    assert m._state_text() == before
    # The model goes on from where it was, with what it had.
    assert m.run(1) == "step limit" and m.step_count == 7


@pytest.mark.parametrize("call,error", [
    (lambda: orvendale.Model(grid=(0, 5)), ValueError),
    (lambda: orvendale.Model(grid=(4097, 5)), ValueError),
    (lambda: orvendale.Model(separator=""), ValueError),
    (lambda: orvendale.Model(separator="5"), ValueError),
    (lambda: orvendale.Model(separator=",,"), ValueError),
    (lambda: setattr(orvendale.Model(), "separator", "ab"), ValueError),
    (lambda: orvendale.sweep(separator=";", steps=1), ValueError),
    # The model's messages end at a NUL, so a text with one is refused before it gets there.
    (lambda: orvendale.Model(threshold="0,5\0"), ValueError),
    (lambda: setattr(orvendale.Model(), "death_age", "8\x000"), ValueError),
    (lambda: orvendale.sweep(thresholds=["\0"], steps=1), ValueError),
    (lambda: orvendale.Model(threshold=None), TypeError),
    (lambda: orvendale.Model(death_age=80.0), TypeError),
    (lambda: orvendale.Model().run(-1), ValueError),
    (lambda: orvendale.Model().run(past_stop=True), ValueError),
    (lambda: orvendale.Model(death_age=-1).run(), ValueError),
    (lambda: orvendale.Model(threads=0), ValueError),
])
def test_arguments_python_refuses(call, error):
    with pytest.raises(error) as refused:
        call()
    assert not isinstance(refused.value, orvendale.ModelError)


# Every way in to a Model that Model.__new__ made without __init__.
NEVER_MADE = {
    "run": lambda m: m.run(3),
    "run to the stop": lambda m: m.run(),
    "setup": lambda m: m.setup(),
    "save_state": lambda m: m.save_state("never-written.state"),
    "state text": lambda m: m._state_text(),
    "series": lambda m: m.series,
    "set threshold": lambda m: setattr(m, "threshold", "0,4"),
    "set separator": lambda m: setattr(m, "separator", "."),
    "set random": lambda m: setattr(m, "random", True),
    **{name: (lambda name: lambda m: getattr(m, name))(name)
       for name in ["grid", "step_count", "rounding", "threshold", "seed", "threads", "records_series", "potential",
                    "next_potential", "state", "picture"]},
}


@pytest.mark.parametrize("use", NEVER_MADE.values(), ids=NEVER_MADE.keys())
def test_a_model_never_made_refuses_every_use(use):
    m = orvendale.Model.__new__(orvendale.Model)
    assert repr(m) == "<orvendale.Model, never made: its __init__ did not run>"
    with pytest.raises(ValueError, match="never made"):
        use(m)
    with pytest.raises(TypeError):
        orvendale.Model.run("not a model")


@pytest.mark.parametrize("settings", [
    dict(),
    dict(grid=(7, 9), threshold="0.45", death_age="12", separator=".", aging=False),
    dict(random=True, seed=4_000_000_000),
    dict(series=False, threads=2),
], ids=["defaults", "changed", "random", "series and threads"])
def test_repr_makes_the_same_model(settings):
    m = orvendale.Model(**settings)
    shown = repr(m)
    assert shown.endswith("  # at step 0")
    assert ("seed=" in shown) == m.random
    again = eval(shown, {"orvendale": orvendale})
    assert repr(again) == shown
    assert again._state_text() == m._state_text()
    m.run(3)
    assert repr(m).endswith("  # at step 3")


def test_the_package_offers_only_its_own_names():
    assert {name for name in dir(orvendale) if not name.startswith("_")} == {
        "Model", "ModelError", "Snapshot", "ThresholdClass", "atlas", "frames_to_xarray", "read_summary",
        "series_to_xarray", "summarize", "sweep", "to_xarray"}


def test_a_step_on_threads_is_the_step_of_one():
    # Once the pattern of the random seeds covers most of the 520 x 520 cells, a step splits their
    # rows into bands over the threads, with developed cells across the seams.
    settings = dict(grid=(520, 520), random=True, seed=11, threshold="0.05", death_age="15", series=False)
    one, two = orvendale.Model(**settings), orvendale.Model(**settings, threads=2)
    assert one.run(240, past_stop=True) == two.run(240, past_stop=True)
    assert one._state_text() == two._state_text()


def test_numbers_as_parameters_stay_numbers():
    m = orvendale.Model(threshold=0.5, death_age=np.int64(80), separator=",")
    assert (m.threshold, m.death_age) == (0.5, 80)
    assert type(m.death_age) is int
    # The number is handed to the model with the separator in force, whichever it is.
    m.separator = "."
    assert m.run(5) == "step limit" and m.developed.sum() == 9
    m.threshold = 1e-5
    assert m.threshold == 1e-05


def test_run_stops_at_the_death_age_and_goes_on_when_asked():
    m = orvendale.Model(grid=(20, 20), death_age="10")
    assert m.run() == "automatic stop" and m.step_count == 10
    assert m.run(5) == "step limit" and m.step_count == 15
    m.death_age = "17"
    assert m.run(5) == "automatic stop" and m.step_count == 17


VIEWS = ["potential", "next_potential", "state", "developed", "age", "shade", "birth_step"]


@pytest.mark.parametrize("name", VIEWS)
def test_views_are_read_only_live_and_keep_the_model(name):
    m = orvendale.Model(grid=(40, 30))
    m.run(8)
    view = getattr(m, name)
    before = view.copy()
    assert not view.flags.writeable
    with pytest.raises(ValueError):
        view[0, 0] = 1
    # A view, not a copy: it shows the later steps.
    m.run(12)
    assert np.array_equal(view, getattr(m, name))
    assert not np.array_equal(view, before)
    after = view.copy()
    del m
    gc.collect()
    assert np.array_equal(view, after)


def test_ages_of_quiet_cells_are_current():
    # The step leaves the ages of quiet blocks owed; the view shows them paid, as the state file does.
    m = orvendale.Model(grid=(64, 64), threshold="0.5", death_age="1000")
    m.run(40)
    developed = m.developed
    assert np.array_equal(m.age[developed], m.step_count - 1 - m.birth_step[developed])


@pytest.mark.parametrize("operation", ["run", "sweep", "construction", "save_state", "load_state"])
def test_the_interpreter_is_free_while_the_model_works(operation, tmp_path):
    # With a switch interval of 100 s the interpreter never takes its lock from a thread that holds
    # it: the other thread ticks during the call only while the call lets go of the lock itself. A
    # file is read and written in Python with the lock let go; what the model does with the text
    # must not hold it either, so no gap between ticks may take half the call.
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.0005)

    m = orvendale.Model(grid=(400, 400), threshold="-1", death_age="100000")
    big = orvendale.Model(grid=(1000, 1000), threshold="-1", death_age="100000", series=False)
    big.run(10)
    if operation == "load_state":
        big.save_state(tmp_path / "big.state")
    interval = sys.getswitchinterval()
    thread = threading.Thread(target=count)
    thread.start()
    try:
        while not ticks:
            time.sleep(0.001)
        sys.setswitchinterval(100)
        start = time.perf_counter()
        if operation == "run":
            m.run(60)
        elif operation == "sweep":
            orvendale.sweep(["-1", "0,5"], ["100000"], steps=40, grid=(300, 300), jobs=2)
        elif operation == "construction":
            orvendale.Model(grid=(1500, 1500), series=False)
        elif operation == "save_state":
            big.save_state(tmp_path / "big.state")
        else:
            orvendale.Model.load_state(tmp_path / "big.state")
        end = time.perf_counter()
    finally:
        sys.setswitchinterval(interval)
        stop.set()
        thread.join(timeout=60)
    times = [start] + [tick for tick in ticks if start < tick < end] + [end]
    longest = max(later - earlier for earlier, later in zip(times, times[1:]))
    assert len(times) > 2 and longest < (end - start) / 2, (len(times) - 2, longest, end - start)


def test_version_is_the_programs(cli):
    assert cli("--version").split()[-1] == orvendale.__version__


def test_every_public_name_has_a_docstring():
    names = [orvendale.Model, orvendale.ModelError, orvendale.sweep, orvendale]
    names += [getattr(orvendale.Model, name) for name in dir(orvendale.Model) if not name.startswith("_")]
    undocumented = [getattr(item, "__name__", repr(item)) for item in names if not (item.__doc__ or "").strip()]
    assert not undocumented


def threshold_read(text, rounding):
    """The double a step reads from text: to nearest, or toward zero after the first step."""
    near = float(text)
    if rounding != "to-nearest" and abs(fractions.Fraction(near)) > abs(fractions.Fraction(text)):
        return math.nextafter(near, 0.0)
    return near


# Runs that settle, each against a brute force here that keeps every configuration it sees: the
# threshold as the next step reads it (only the first step reads it rounding to nearest), each
# cell's state, potential and, when developed, its steps since developing (aging) or its age.
@pytest.mark.parametrize("settings", [
    dict(grid=(9, 9), threshold="0.3", death_age="7", separator="."),
    dict(grid=(8, 11), threshold="0.05", death_age="13", separator=".", random=True, seed=5),
    dict(grid=(10, 10), threshold="0.5", death_age="9", separator=".", aging=False),
    dict(grid=(9, 9), threshold="1.5", separator="."),
], ids=["aging", "aging, random", "no aging", "nothing develops"])
def test_settled_step_and_period_against_every_configuration_kept(settings):
    m = orvendale.Model(**settings, track_settling=True)
    assert m.settled_step is None and m.period is None
    seen = {}
    for _ in range(300):
        s = m.snapshot()
        developed = s.state != 0
        relative = np.where(developed, (s.step_count - s.birth_step) if m.aging else s.age, 0)
        potential = s.potential.view(np.uint8).reshape(-1, s.potential.itemsize)[:, :10]  # the 80 bits, no padding
        key = (threshold_read(m.threshold, s.rounding), s.state.tobytes(), potential.tobytes(), relative.tobytes())
        if key in seen:
            assert (m.settled_step, m.period) == (seen[key], s.step_count - seen[key])
            break
        assert m.settled_step is None
        seen[key] = s.step_count
        m.run(1, past_stop=True)
    else:
        pytest.fail("no repeat within 300 steps")
    # A set-up seeks afresh.
    m.setup()
    assert m.settled_step is None and m.period is None
