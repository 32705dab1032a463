"""A sweep's runs on any concurrent.futures.Executor, in batches of consecutive runs.

The plan is the core's: the parent checks the arguments and counts the runs with a batch of none,
then every task runs the runs numbered first to last of that same plan (the core's run numbers,
so a batch's rows are those of the same runs on one machine, field for field). The rows come back
in the plan's order whatever order the tasks end in; a batch is taken once, so no run is doubled.
"""

import concurrent.futures as _futures
import os
import secrets

from . import _core

#: Batches per worker: enough that a slow batch at the end leaves little idle, few enough that a
#: task's overhead (a millisecond or more on a cluster) is paid once per many runs.
BATCHES_PER_WORKER = 4

#: Times a batch whose worker was lost is handed out again before the sweep gives up.
RESUBMITS = 3

#: What executors raise for a task whose worker died (not for an error of the task itself).
_LOST = ("KilledWorker", "CommClosedError", "BrokenProcessPool", "BrokenExecutor", "BrokenThreadPool",
         "WorkerLostError")


def _workers(executor):
    """The number of tasks the executor runs at once, as well as it tells it."""
    client = getattr(executor, "_client", None) or (executor if hasattr(executor, "nthreads") else None)
    if client is not None and callable(getattr(client, "nthreads", None)):
        try:
            threads = sum(client.nthreads().values())
        except Exception:  # noqa: BLE001 - a client that cannot tell yet: guess below
            threads = 0
        if threads > 0:
            return threads
    for name in ("_max_workers", "max_workers", "num_workers"):
        value = getattr(executor, name, None)
        if isinstance(value, int) and value > 0:
            return value
    return os.cpu_count() or 1


def batch_size(total, workers):
    """Runs per task: the plan split in BATCHES_PER_WORKER batches for each worker."""
    return max(1, -(-total // (BATCHES_PER_WORKER * max(1, workers))))


def _state_fd(state):
    """An open file (no name on disk where the system allows) holding the bytes of a state file."""
    if hasattr(os, "memfd_create"):
        fd = os.memfd_create("orvendale-state")
    else:  # pragma: no cover - systems without memfd
        import tempfile
        fd = os.dup(tempfile.TemporaryFile().fileno())
    view = memoryview(state)
    while view:
        view = view[os.write(fd, view):]
    os.lseek(fd, 0, os.SEEK_SET)
    return fd


def run_batch(plan, first, last):
    """The rows of runs first to last of the plan (the arguments of the core's sweep), on
    plan["jobs"] threads of the worker; and what a refused thread made of them."""
    fd = None if plan["state"] is None else _state_fd(plan["state"])
    try:
        rows, refusal, _ = _core._sweep(plan["thresholds"], plan["death_ages"], plan["seeds"], plan["grid"],
                                        plan["steps"], plan["separator"], plan["aging"], plan["random"], plan["jobs"],
                                        None, plan["design"], fd, plan["settling"], plan["threshold_class"],
                                        (first, last))
    finally:
        if fd is not None:
            os.close(fd)
    return rows, refusal


def _lost(error):
    return any(kind.__name__ in _LOST for kind in type(error).__mro__)


def plain_executor(executor):
    """A concurrent.futures.Executor of what was given: a Dask client gives its own."""
    if isinstance(executor, _futures.Executor):
        return executor
    if callable(getattr(executor, "get_executor", None)):
        return executor.get_executor()
    raise TypeError(f"sweep() argument 'executor' must be a concurrent.futures.Executor (or a Dask client), "
                    f"not {type(executor).__name__}")


def drawn_seeds(seeds, random):
    """The seeds with each None drawn here, once, when the cells are random: every batch must set
    up with the same seed, where the core would draw one per sweep."""
    if not random:
        return seeds
    return [secrets.randbits(32) if seed is None else seed for seed in seeds]


def sweep(executor, plan, total, batch, progress):
    """The rows of the plan's total runs, run on the executor in batches of batch runs (None: sized
    by batch_size), in run order; and the refusals of threads the workers met."""
    pool = plain_executor(executor)
    size = batch_size(total, _workers(executor)) if batch is None else batch
    batches = [(first, min(first + size - 1, total)) for first in range(1, total + 1, size)]
    done = {}  # batch index -> rows, each taken once
    refusals = []
    pending = {}
    tries = [0] * len(batches)

    def hand_out(index):
        first, last = batches[index]
        pending[pool.submit(run_batch, plan, first, last)] = index

    def finished_rows():
        return [row for index in sorted(done) for row in done[index]]

    try:
        for index in range(len(batches)):
            hand_out(index)
        finished = 0
        while pending:
            ended, _ = _futures.wait(list(pending), timeout=0.25, return_when=_futures.FIRST_COMPLETED)
            for future in ended:
                index = pending.pop(future)
                try:
                    rows, refusal = future.result()
                except BaseException as error:
                    if not _lost(error) or tries[index] >= RESUBMITS:
                        raise
                    tries[index] += 1
                    hand_out(index)
                    continue
                if index in done:
                    continue
                done[index] = rows
                if refusal:
                    refusals.append(refusal)
                finished += len(rows)
                if progress is not None:
                    progress(finished, total)
    except BaseException as error:
        for future in pending:
            future.cancel()
        if hasattr(error, "__dict__"):
            error.rows = finished_rows()
        raise
    return finished_rows(), refusals
