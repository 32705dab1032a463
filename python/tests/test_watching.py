"""Watching a run: run()'s callback, step_count from another thread while a run works, Ctrl-C,
the error class, bounded notebook pictures, and settling tracked only on request."""

import copy
import inspect
import os
import pickle
import signal
import struct
import threading
import time

import numpy as np
import pytest

import orvendale
from conftest import read_png

SMALL = dict(grid=(21, 17), threshold="0.3", death_age=7)


def heard_steps(m, **arguments):
    """The step counts at which run(**arguments) calls its callback, and what run() returns."""
    heard = []
    ending = m.run(callback=lambda model: heard.append(model.step_count), **arguments)
    return heard, ending


# (run()'s arguments, the steps its callback hears, its ending): every `every`-th step of the run,
# and the last whatever it is.
CALLS = {
    "every 3 of 10": (dict(steps=10, every=3, past_stop=True), [3, 6, 9, 10], "step limit"),
    "every 3 of 9": (dict(steps=9, every=3, past_stop=True), [3, 6, 9], "step limit"),
    "every step": (dict(steps=4), [1, 2, 3, 4], "step limit"),
    "to the automatic stop": (dict(every=3), [3, 6, 7], "automatic stop"),
    "stop before the limit": (dict(steps=20, every=5), [5, 7], "automatic stop"),
    "past the stop": (dict(steps=12, every=5, past_stop=True), [5, 10, 12], "step limit"),
    "every beyond the run": (dict(steps=4, every=100), [4], "step limit"),
    "no steps": (dict(steps=0, every=2), [], "step limit"),
}


@pytest.mark.parametrize("arguments,steps,ending", CALLS.values(), ids=CALLS.keys())
def test_the_callback_hears_every_kth_step_and_the_last(arguments, steps, ending):
    assert heard_steps(orvendale.Model(**SMALL), **arguments) == (steps, ending)


def test_the_callback_counts_from_the_runs_first_step():
    m = orvendale.Model(**SMALL)
    m.run(2)
    assert heard_steps(m, steps=5, every=2) == ([4, 6, 7], "automatic stop")


# What the callback answers: a false value other than None stops the run after that step.
ANSWERS = {
    "False": (False, 4), "numpy False": (np.False_, 4), "0": (0, 4),
    "None": (None, None), "True": (True, None), "a number": (3, None),
}


@pytest.mark.parametrize("answer,stopped_at", ANSWERS.values(), ids=ANSWERS.keys())
def test_a_false_answer_stops_the_run_after_that_step(answer, stopped_at):
    m = orvendale.Model(**SMALL, series=True)
    ending = m.run(10, past_stop=True, callback=lambda model: answer if model.step_count == 4 else None)
    if stopped_at is None:
        assert (ending, m.step_count) == ("step limit", 10)
        return
    assert (ending, m.step_count) == ("stopped", stopped_at)
    # The model stands after a whole step and goes on from there as an unwatched one.
    reference = orvendale.Model(**SMALL)
    reference.run(stopped_at, past_stop=True)
    assert m._state_text() == reference._state_text()
    assert m.run(6, past_stop=True) == reference.run(6, past_stop=True)
    assert m._state_text() == reference._state_text()
    assert np.array_equal(m.series, reference.series)


def test_the_callback_reads_the_model_as_a_run_of_so_many_steps_leaves_it():
    # Every view, snapshot, picture and copy read in the callback is the model after that step,
    # Ages included (the steps leave them owed), and reading never waits for the run's own lock.
    settings = dict(grid=(30, 26), threshold="0.2", death_age=9, random=True, seed=4)
    m = orvendale.Model(**settings)
    seen = []

    def watch(model):
        seen.append((model.step_count, model.snapshot(), np.array(model.age), model.picture,
                     copy.copy(model)._state_text(), model.rounding))

    m.run(25, past_stop=True, callback=watch, every=6)
    assert [step for step, *_ in seen] == [6, 12, 18, 24, 25]
    reference = orvendale.Model(**settings)
    done = 0
    for step, snapshot, age, picture, state, rounding in seen:
        reference.run(step - done, past_stop=True)
        done = step
        assert snapshot.step_count == step
        assert np.array_equal(snapshot.age, reference.age) and np.array_equal(age, reference.age)
        assert np.array_equal(snapshot.potential, reference.potential)
        assert np.array_equal(picture, reference.picture)
        assert state == reference._state_text() and rounding == reference.rounding


def test_an_age_view_held_through_the_run_is_exact_in_the_callback():
    m = orvendale.Model(grid=(40, 40), threshold="0.3", death_age=1000)
    age = m.age
    reference = orvendale.Model(grid=(40, 40), threshold="0.3", death_age=1000)
    ages = []
    m.run(12, callback=lambda model: ages.append(age.copy()), every=4)
    for step, seen in zip((4, 8, 12), ages):
        reference.run(4)
        assert np.array_equal(seen, reference.age), step


# What the callback must not do: change the model its run holds.
CHANGES = {
    "run": lambda m: m.run(1),
    "setup": lambda m: m.setup(),
    "frames": lambda m: list(m.frames(2)),
    "threshold": lambda m: setattr(m, "threshold", 0.25),
    "update": lambda m: m.update(aging=False),
    "random": lambda m: setattr(m, "random", True),
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
def test_the_callback_cannot_change_the_model(change):
    m = orvendale.Model(**SMALL)
    before = (m.threshold, m.aging, m.random)
    with pytest.raises(RuntimeError, match=r"is refused in the callback of run\(\): the run holds the model"):
        m.run(5, callback=lambda model: change(model) if model.step_count == 2 else None)
    assert m.step_count == 2 and (m.threshold, m.aging, m.random) == before
    # The run let go of the model: it can be changed and run again.
    m.threshold = 0.25
    assert m.run(1) == "step limit" and m.step_count == 3


class Refused(Exception):
    pass


def raise_refused(model):
    raise Refused(model.step_count)


def answer_an_array(model):
    return model.developed


def interrupt(model):
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(1)  # the interpreter raises KeyboardInterrupt here, at the latest after the sleep


# A callback that raises at its first call (step 3): the exception leaves run() and the model stands
# after step 3.
RAISED = {
    "its own exception": (raise_refused, Refused),
    "an array for an answer": (answer_an_array, ValueError),
    "Ctrl-C": (interrupt, KeyboardInterrupt),
}


@pytest.mark.parametrize("callback,error", RAISED.values(), ids=RAISED.keys())
def test_an_exception_of_the_callback_stops_the_run_and_propagates(callback, error):
    m = orvendale.Model(**SMALL)
    with pytest.raises(error):
        m.run(6, callback=callback, every=3)
    assert m.step_count == 3
    reference = orvendale.Model(**SMALL)
    reference.run(3)
    assert m._state_text() == reference._state_text()
    assert m.run(3) == reference.run(3)


@pytest.mark.parametrize("every", [None, 1, 50], ids=["no callback", "every step", "every 50"])
def test_ctrl_c_interrupts_a_watched_run(every):
    m = orvendale.Model(grid=(200, 200), threshold="-1", death_age=100000, series=False)
    start = time.monotonic()
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            if every is None:
                m.run(20000)  # some 30 s unless interrupted
            else:
                # The callback bounds the run, should the interrupt be lost.
                m.run(10 ** 8, callback=lambda model: time.monotonic() - start < 30, every=every)
    finally:
        timer.cancel()
        timer.join(timeout=10)
    assert 0 < m.step_count and time.monotonic() - start < 10


WRONG = {
    "callback not callable": (dict(callback=3), TypeError, "Model.run() argument 'callback' must be callable, not int"),
    "every 0": (dict(callback=print, every=0), ValueError, "Model.run() argument 'every' must be 1 or more"),
    "every a float": (dict(callback=print, every=2.0), TypeError, "Model.run() argument 'every' must be an int, not float"),
    "every without a callback": (dict(every=2), ValueError, "Model.run() argument 'every' needs a callback"),
}


@pytest.mark.parametrize("arguments,error,message", WRONG.values(), ids=WRONG.keys())
def test_wrong_watching_arguments(arguments, error, message):
    m = orvendale.Model(**SMALL)
    with pytest.raises(error) as refused:
        m.run(3, **arguments)
    assert str(refused.value) == message and m.step_count == 0


def test_step_count_is_read_from_another_thread_while_a_run_holds_the_model():
    # The run on its thread waits in its callback, holding the model, until the main thread has
    # read step_count; every wait is bounded.
    m = orvendale.Model(grid=(60, 60), threshold="0.3", death_age=1000)
    paused, go = threading.Event(), threading.Event()
    outcome = {}

    def hold(model):
        if model.step_count == 5:
            paused.set()
            go.wait(timeout=30)

    runner = threading.Thread(target=lambda: outcome.setdefault("ending", m.run(8, callback=hold)))
    runner.start()
    try:
        assert paused.wait(timeout=30)
        start = time.monotonic()
        read = m.step_count
        waited = time.monotonic() - start
    finally:
        go.set()
        runner.join(timeout=60)
    assert not runner.is_alive() and outcome["ending"] == "step limit"
    assert read == 5 and waited < 5, (read, waited)
    assert m.step_count == 8


def test_step_count_follows_a_run_on_another_thread():
    m = orvendale.Model(grid=(300, 300), threshold="-1", death_age=100000, series=False)
    runner = threading.Thread(target=m.run, args=(150,))
    seen = []
    runner.start()
    try:
        deadline = time.monotonic() + 60
        while runner.is_alive() and time.monotonic() < deadline:
            seen.append(m.step_count)
            time.sleep(0.001)
    finally:
        runner.join(timeout=120)
    assert not runner.is_alive() and m.step_count == 150
    assert seen == sorted(seen) and any(0 < count < 150 for count in seen), seen[::max(1, len(seen) // 20)]


def test_model_error_is_a_python_class_with_a_signature():
    assert list(inspect.signature(orvendale.ModelError).parameters) == ["message", "parameter", "value"]
    assert issubclass(orvendale.ModelError, ValueError) and orvendale.ModelError.__module__ == "orvendale"
    with pytest.raises(orvendale.ModelError) as refused:
        orvendale.Model(threshold="0,5")
    error = refused.value
    assert (error.parameter, error.value) == ("threshold", "0,5")
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), str(again), again.parameter, again.value) == (type(error), str(error), "threshold", "0,5")
    made = orvendale.ModelError("a message")
    assert (str(made), made.parameter, made.value) == ("a message", None, None)


def png_size(data):
    width, height = struct.unpack(">II", data[16:24])
    return width, height


# A notebook's picture: 4 pixels a cell up to 512 cells a side, 2 up to 1024, 1 up to 2048, none beyond.
SHOWN = {
    "512 x 3": ((512, 3), 4),
    "3 x 513": ((3, 513), 2),
    "1024 x 2": ((1024, 2), 2),
    "1025 x 1": ((1025, 1), 1),
    "1 x 2048": ((1, 2048), 1),
    "2049 x 1": ((2049, 1), None),
}


@pytest.mark.parametrize("source", ["model", "snapshot"])
@pytest.mark.parametrize("grid,scale", SHOWN.values(), ids=SHOWN.keys())
def test_the_notebook_picture_is_bounded(tmp_path, grid, scale, source):
    m = orvendale.Model(grid=grid, threshold="0.2", death_age=9, random=True, seed=3, series=False)
    m.run(5)
    shown = (m if source == "model" else m.snapshot())._repr_png_()
    if scale is None:
        assert shown is None
        return
    columns, rows = grid
    assert png_size(shown) == (scale * columns, scale * rows)
    path = tmp_path / "shown.png"
    path.write_bytes(shown)
    assert np.array_equal(read_png(path), np.repeat(np.repeat(m.shades, scale, axis=0), scale, axis=1))


# Settling is sought only when asked for; tracked or not, the runs are the same.
SETTLING_RUNS = {
    "aging": (dict(grid=(9, 9), threshold="0.3", death_age="7"), 60),
    "no aging": (dict(grid=(10, 10), threshold="0.5", death_age="9", aging=False), 60),
    "random, big enough for threads": (dict(grid=(520, 515), threshold=0.2, death_age=30, random=True, seed=6,
                                            threads=2), 12),
}


@pytest.mark.parametrize("settings,steps", SETTLING_RUNS.values(), ids=SETTLING_RUNS.keys())
def test_settling_is_tracked_only_on_request_and_changes_no_step(settings, steps):
    plain = orvendale.Model(**settings)
    tracked = orvendale.Model(**settings, track_settling=True)
    assert (plain.track_settling, tracked.track_settling) == (False, True)
    for name in ("settled_step", "period"):
        with pytest.raises(ValueError, match=f"^{name} is not tracked: make the model with track_settling=True$"):
            getattr(plain, name)
    assert plain.run(steps, past_stop=True) == tracked.run(steps, past_stop=True)
    assert plain._state_text() == tracked._state_text()
    assert np.array_equal(plain.series, tracked.series)
    if steps == 60:
        assert tracked.settled_step is not None and tracked.period >= 1


KEEPS_TRACKING = {
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
    "pickle": lambda m: pickle.loads(pickle.dumps(m)),
    "repr": lambda m: eval(repr(m), {"orvendale": orvendale}),
    "replicate": lambda m: m.replicate(5),
    "setup(fresh=True)": lambda m: m.setup(seed=5, fresh=True) or m,
    "load_state": None,
}


@pytest.mark.parametrize("tracking", [False, True])
@pytest.mark.parametrize("make", KEEPS_TRACKING.values(), ids=KEEPS_TRACKING.keys())
def test_a_model_made_from_another_keeps_its_tracking(tmp_path, make, tracking):
    m = orvendale.Model(grid=(9, 9), threshold="0.3", death_age="7", track_settling=tracking)
    m.run(3)
    if make is None:
        m.save_state(tmp_path / "m.state")
        other = orvendale.Model.load_state(tmp_path / "m.state", track_settling=tracking)
    else:
        other = make(m)
    assert other.track_settling is tracking
    assert ("track_settling=True" in repr(other)) is tracking
    other.run(60, past_stop=True)
    if tracking:
        assert other.settled_step is not None
    else:
        with pytest.raises(ValueError):
            other.settled_step


# A model that settled at step 13 with a cycle of 8 steps, and its copies made each way.
COPIES = {
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
    **{f"pickle protocol {protocol}": (lambda protocol: lambda m: pickle.loads(pickle.dumps(m, protocol)))(protocol)
       for protocol in (2, pickle.HIGHEST_PROTOCOL)},
}


@pytest.mark.parametrize("copied_at", [60, 17, 5], ids=["settled", "in the cycle, before the repeat is seen",
                                                         "before the cycle"])
@pytest.mark.parametrize("make_copy", COPIES.values(), ids=COPIES.keys())
def test_a_copy_keeps_the_settled_step_and_period(make_copy, copied_at):
    # The repeat of step 13 is seen at step 21: a copy made before then must know the steps seen.
    m = orvendale.Model(grid=(9, 9), threshold="0.3", death_age="7", track_settling=True)
    m.run(copied_at, past_stop=True)
    copied = make_copy(m)
    assert (copied.settled_step, copied.period) == (m.settled_step, m.period)
    m.run(60 - copied_at, past_stop=True)
    copied.run(60 - copied_at, past_stop=True)
    assert (m.settled_step, m.period) == (13, 8)
    assert (copied.settled_step, copied.period) == (13, 8)
    copied.run(20, past_stop=True)
    m.run(20, past_stop=True)
    assert (copied.settled_step, copied.period) == (13, 8)
    assert copied._state_text() == m._state_text()
    # A changed parameter makes the copy seek afresh, as it does the original.
    copied.death_age = "9"
    assert copied.settled_step is None


class Pickled:
    """What unpickling a Model of another format calls."""

    def __init__(self, *arguments):
        self.arguments = arguments

    def __reduce__(self):
        return orvendale._restored, (orvendale.Model, *self.arguments)


def test_a_pickle_of_another_format_is_refused():
    with pytest.raises(ValueError, match=r"^this pickle of an orvendale\.Model is of format 3, which orvendale "
                                         r"\S+ does not read \(it reads formats 1 and 2\)"):
        pickle.loads(pickle.dumps(Pickled(3, {}, b"", None, None)))
    # A settling record cut short or of another grid is refused, not read past its end.
    m = orvendale.Model(grid=(9, 9), threshold="0.3", death_age="7", track_settling=True)
    m.run(5)
    record = m._settling()
    small = orvendale.Model(grid=(5, 5), track_settling=True)
    for settings, state, settling in ((m._settings(), m._state_text(), record[:-3]),
                                      (small._settings(), small._state_text(), record)):
        with pytest.raises(ValueError, match="^the settling record does not fit this model: "):
            pickle.loads(pickle.dumps(Pickled(2, settings, state, None, settling)))


def test_a_pickle_of_the_first_format_goes_on():
    # orvendale 1.4's pickles named no format: the settings, the state and the series.
    m = orvendale.Model(grid=(9, 9), threshold="0.3", death_age="7", track_settling=True)
    m.run(5)
    old = pickle.loads(pickle.dumps(Pickled(m._settings(), m._state_text(), m.series)))
    old.run(30, past_stop=True)
    m.run(30, past_stop=True)
    assert old._state_text() == m._state_text() and np.array_equal(old.series, m.series)


def test_a_model_in_use_when_the_process_forks_is_refused_in_the_child():
    # A run on another thread holds the model (paused in its callback) while this thread forks.
    m = orvendale.Model(grid=(30, 30))
    other = orvendale.Model(grid=(30, 30))
    inside, go_on = threading.Event(), threading.Event()

    def callback(model):
        inside.set()
        go_on.wait(30)

    runner = threading.Thread(target=m.run, args=(3,), kwargs=dict(callback=callback))
    runner.start()
    read_end, write_end = os.pipe()
    try:
        assert inside.wait(30)
        child = os.fork()
        if child == 0:
            try:
                signal.alarm(20)  # a child that waits for the model after all ends by itself
                heard = []
                for use in (lambda: m.snapshot(), lambda: m.run(1)):
                    try:
                        use()
                        heard.append("used")
                    except RuntimeError as refused:
                        heard.append(str(refused))
                heard.append(str(m.step_count))
                other.run(4)
                heard.append(str(other.step_count))
                os.write(write_end, "\n".join(heard).encode())
            finally:
                os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as stream:
            heard = stream.read().decode().split("\n")
        os.waitpid(child, 0)
    finally:
        go_on.set()
        runner.join(30)
    refusal = (f"the model was in use on another thread when this process was forked from process {os.getpid()}: "
               "its copy here stopped there and cannot be used (make the model anew here, or fork before running "
               "models on threads)")
    assert heard == [refusal, refusal, "1", "4"]
    # The parent's model goes on.
    assert m.step_count == 3 and m.snapshot().step_count == 3
