"""A sweep on a real Dask cluster: a scheduler and two worker processes on the loopback address,
each stopped by its process id, one of them killed in the middle of the sweep."""

import os
import signal
import subprocess
import sys
import time

import pytest

import orvendale

distributed = pytest.importorskip("distributed")

SWEEP = dict(thresholds=[f"0,{n:02d}" for n in range(20, 70)], death_ages=[8, 12, 16, 20], seeds=list(range(10)),
             random=True, grid=(24, 24), steps=30)  # 2000 runs of a few milliseconds


def _stop(process):
    """Ends one process this test started, by its id, within a bounded time."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=15)


@pytest.fixture
def cluster(tmp_path):
    """A scheduler and two one-thread workers (no nanny, so that a killed worker stays dead) on
    127.0.0.1, found through a scheduler file in tmp_path; yields (client, workers)."""
    scheduler_file = tmp_path / "scheduler.json"
    # The workers import this build's orvendale, wherever they run.
    environment = {**os.environ, "PYTHONPATH": os.path.dirname(os.path.dirname(os.path.abspath(orvendale.__file__)))}
    started = []
    client = None
    try:
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
             "--no-dashboard", "--scheduler-file", str(scheduler_file)],
            cwd=tmp_path, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + 60
        while not scheduler_file.exists():
            assert time.monotonic() < deadline, "the scheduler wrote no scheduler file within 60 s"
            assert started[0].poll() is None, "the scheduler ended"
            time.sleep(0.1)
        for _ in range(2):
            started.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file", str(scheduler_file),
                 "--host", "127.0.0.1", "--nthreads", "1", "--no-nanny", "--no-dashboard",
                 "--local-directory", str(tmp_path)],
                cwd=tmp_path, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client, started[1:]
    finally:
        if client is not None:
            client.close(timeout=15)
        for process in reversed(started):
            _stop(process)


def test_a_sweep_on_dask_is_the_sweep_on_threads_even_when_a_worker_dies(cluster):
    client, workers = cluster
    alone = orvendale.sweep(**SWEEP, jobs=2)
    assert orvendale.sweep(**SWEEP, executor=client) == alone

    killed = []

    def progress(done, total):
        # After the first batch, one worker is killed while it runs its next one.
        if not killed:
            workers[1].kill()
            workers[1].wait(timeout=15)
            killed.append(done)

    rows = orvendale.sweep(**SWEEP, executor=client.get_executor(), batch=100, progress=progress)
    assert killed and workers[1].returncode == -signal.SIGKILL
    assert [row["run"] for row in rows] == list(range(1, len(alone) + 1))
    assert rows == alone
