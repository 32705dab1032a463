"""orvendale.sweep(executor=...): the same rows as the module's own threads, on any Executor."""

import concurrent.futures as futures
import threading
import time

import pytest

import orvendale
from conftest import interrupted_rows
from orvendale import _executor

SWEEPS = {
    "random cells, refused texts among them": dict(
        thresholds=["0,5", "0,35", "abc", "1e400"], death_ages=["30", "0x14", "8 "], seeds=[3, 9], random=True),
    "step limit past the stop, settling": dict(
        thresholds=["0.3", "-1", ".", "0.45"], death_ages=["25", "-4", "0"], grid=(40, 30), separator=".",
        aging=False, steps=70, settling=True),
}

EXECUTORS = {
    "processes": lambda: futures.ProcessPoolExecutor(2),
    "threads": lambda: futures.ThreadPoolExecutor(2),
}


@pytest.mark.parametrize("batch", [None, 1, 5, 1000])
@pytest.mark.parametrize("kind", EXECUTORS, ids=EXECUTORS.keys())
@pytest.mark.parametrize("settings", SWEEPS.values(), ids=SWEEPS.keys())
def test_rows_equal_the_threads_rows(settings, kind, batch):
    alone = orvendale.sweep(**settings, jobs=2)
    with EXECUTORS[kind]() as pool:
        assert orvendale.sweep(**settings, executor=pool, batch=batch) == alone


def test_a_design_and_a_loaded_state_are_the_same_plan(tmp_path):
    design = tmp_path / "design.csv"
    design.write_text("threshold,death_age,seed,random\n0.4,20,5,on\n0.45,abc,6,off\n0.5,30,7,on\n0.3,12,8,on\n")
    state = tmp_path / "start.state"
    model = orvendale.Model(grid=(30, 20), threshold=0.45, death_age=40, seed=4, random=True)
    model.run(9)
    model.save_state(state)
    with futures.ProcessPoolExecutor(2) as pool:
        for settings in (dict(design=design, separator=".", grid=(25, 25), steps=40),
                         dict(load_state=state, thresholds=["0,4", "0,5", "0,45"], death_ages=[15, 40], steps=30)):
            assert orvendale.sweep(**settings, executor=pool, batch=2) == orvendale.sweep(**settings, jobs=2)


class Shuffled(futures.Executor):
    """Runs each task on a thread of its own, the later ones sooner: the tasks end in reverse order.
    lost names batches (by first run) whose first hand-out fails as a lost Dask worker does."""

    def __init__(self, lost=(), always_lost=()):
        self.handed, self.lost, self.always_lost = [], set(lost), set(always_lost)

    def submit(self, fn, *args):
        first = args[1]
        self.handed.append(first)
        future = futures.Future()
        delay = 0.3 / len(self.handed)

        def work():
            time.sleep(delay)
            if first in self.always_lost or (first in self.lost and self.handed.count(first) == 1):
                future.set_exception(KilledWorker(f"the worker of batch {first} died"))
            else:
                future.set_result(fn(*args))

        threading.Thread(target=work, daemon=True).start()
        return future


class KilledWorker(Exception):
    """Named as Dask names the loss of a task's worker."""


def test_rows_in_run_order_whatever_order_tasks_end_in_and_lost_batches_run_again():
    settings = dict(thresholds=[f"0,{n}" for n in range(1, 10)], death_ages=[10, 20], grid=(20, 20), steps=25)
    heard = []
    executor = Shuffled(lost={7, 13})
    rows = orvendale.sweep(**settings, executor=executor, batch=3,
                           progress=lambda done, total: heard.append((done, total)))
    assert rows == orvendale.sweep(**settings, jobs=2)
    assert sorted(executor.handed) == sorted([1, 4, 7, 7, 10, 13, 13, 16])
    assert [done for done, _ in heard] == [3, 6, 9, 12, 15, 18] and {total for _, total in heard} == {18}


def test_a_batch_lost_every_time_raises_with_the_finished_rows():
    settings = dict(thresholds=["0,3", "0,4", "0,5", "0,6"], death_ages=[10], grid=(20, 20), steps=25)
    executor = Shuffled(always_lost={3})
    with pytest.raises(KilledWorker) as lost:
        orvendale.sweep(**settings, executor=executor, batch=2)
    assert executor.handed.count(3) == 1 + _executor.RESUBMITS
    # Runs 1 and 2 whole, or none when the batch 3 ran out of tries first.
    assert lost.value.rows in ([], orvendale.sweep(**settings, jobs=1)[:2])


def test_an_unseeded_random_sweep_sets_every_batch_up_with_one_seed():
    with futures.ThreadPoolExecutor(2) as pool:
        rows = orvendale.sweep(["0,5", "0,4", "0,45"], [10, 20], random=True, grid=(20, 20), steps=10, executor=pool,
                               batch=1)
    assert len({row["seed"] for row in rows}) == 1 and rows[0]["seed"] is not None


@pytest.mark.parametrize("keywords,error,said", [
    (dict(thresholds=["0,5", "0,50"]), ValueError, "a sweep runs each run once"),
    (dict(steps=-1), ValueError, "steps must not be negative"),
    (dict(death_ages=[-4]), ValueError, "steps is required"),
    (dict(batch=0), ValueError, "'batch' must be 1 or more"),
    (dict(executor=object()), TypeError, "must be a concurrent.futures.Executor"),
], ids=["twice", "negative steps", "no stop", "batch 0", "no executor"])
def test_a_refused_sweep_is_refused_before_any_task(keywords, error, said):
    executor = Shuffled()
    with pytest.raises(error, match=said):
        orvendale.sweep(**{"executor": executor, **keywords})
    assert executor.handed == []


def test_batch_needs_an_executor():
    with pytest.raises(ValueError, match="batch needs an executor"):
        orvendale.sweep(batch=4)


@pytest.mark.parametrize("total,workers,size", [(3000, 2, 375), (7, 2, 1), (1, 8, 1), (100, 3, 9)])
def test_batches_are_a_quarter_of_a_workers_share(total, workers, size):
    assert _executor.batch_size(total, workers) == size


# Ctrl-C in the process that hands the batches out: the batches not started are cancelled, and
# KeyboardInterrupt carries the rows of the batches that finished, in run order.
INTERRUPTED_SWEEP = """
import concurrent.futures, json
import orvendale
def progress(done, total):
    if done == 4:
        print("running", flush=True)
with concurrent.futures.ProcessPoolExecutor(2) as pool:
    try:
        orvendale.sweep([f"0,{n:03d}" for n in range(1, 300)], [-1], grid=(150, 150), steps=300, executor=pool,
                        batch=2, progress=progress)
        print(json.dumps({"finished": True}))
    except KeyboardInterrupt as stopped:
        print(json.dumps({"rows": stopped.rows}), flush=True)
"""


def test_ctrl_c_keeps_the_finished_batches():
    rows = interrupted_rows(INTERRUPTED_SWEEP)
    runs = [row["run"] for row in rows]
    assert 4 <= len(rows) < 299 and len(rows) % 2 == 0
    assert runs == sorted(set(runs))
    alone = orvendale.sweep([rows[-1]["threshold"]], [-1], grid=(150, 150), steps=300)[0]
    assert {**rows[-1], "run": 1} == alone and all(row["steps"] == 300 for row in rows)


def test_a_broken_process_pool_raises_with_the_finished_batches():
    settings = dict(thresholds=[f"0,{n:02d}" for n in range(10, 50)], death_ages=[10, 20], grid=(40, 40), steps=40)
    alone = orvendale.sweep(**settings, jobs=2)
    with futures.ProcessPoolExecutor(2) as pool:
        def progress(done, total):
            # After the first batch, one of the pool's processes is killed: the pool breaks.
            victim = next(iter(pool._processes.values()))
            if victim.is_alive():
                victim.kill()
                victim.join(timeout=15)

        with pytest.raises(futures.process.BrokenProcessPool) as broken:
            orvendale.sweep(**settings, executor=pool, batch=4, progress=progress)
    rows = broken.value.rows
    assert len(rows) % 4 == 0 and len(rows) < len(alone)
    assert all(row == alone[row["run"] - 1] for row in rows)
    assert [row["run"] for row in rows] == sorted({row["run"] for row in rows})
