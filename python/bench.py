#!/usr/bin/python3
"""The Python module's benchmark, run by `make bench` after bench_step.

    bench.py [--build BUILD] [--reps N]

Prints these lines:
  python run ratio=   Model.run(80) on the defaults against the same 80 steps in bench_step
                      (--workload defaults --grid 101 101): the fastest of the Python runs, as
                      undisturbed as the machine allows, against bench_step's median of each step.
                      The rounds take turns with bench_step, so that a load that comes and goes
                      weighs on both alike; the ratio is the median of the rounds'.
  python series ratio= the same run with the series kept (Model(series=True), the default) over
                      the run without (series=False), the fastest of each in every round.
  python sweep ratio= orvendale.sweep against orvendale-cli with the same sweep (40 runs of the
                      defaults' grid to the automatic stop, 2 jobs), medians of rounds taking turns.
  python step_loop ratio= a loop of 80 x Model.run(1) over one Model.run(80) on 1010 x 1010 (the
                      defaults, aging on), the fastest of each in every round, median of the
                      rounds: what stepping by hand costs over a run in one go (goal 1.5 at most).
  python step_loop_age_view ratio= the same with m.age held through the steps, from step 100 (past
                      the defaults' death age: goal 1.5 at most) and from the set-up (within the
                      death age every quiet cell's Age changes at every step: each run(1) writes
                      them all).
  python view memory  the growth of the resident memory when taking m.potential of a 1010 x 1010
                      model (a view: no copy).
  dask runs= ratio=   orvendale.sweep(executor=) on a local Dask cluster of two one-thread worker
                      processes on 127.0.0.1 against jobs=2 on the same two cores (2000 runs of a
                      few milliseconds, batches sized by the module), medians of rounds taking
                      turns (goal 1.25 at most); per_run_overhead_us is the difference per run.
                      Left out when Dask (python3-distributed) is missing; --dask-only prints it alone.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def bench_step_ns_per_step(bench_step, reps):
    """bench_step's median time of a step of the defaults on 101 x 101, in ns."""
    process = subprocess.Popen([bench_step, "--workload", "defaults", "--grid", "101", "101", "--no-reference",
                                "--reps", str(reps)], stdout=subprocess.PIPE, text=True)
    try:
        for line in process.stdout:
            if line.startswith("workload=defaults") and "ns_per_step=" in line:
                return float(line.split("ns_per_step=")[1].split()[0])
    finally:
        # What bench_step times after the step (its sweeps) is not needed here.
        process.kill()
        process.wait()
    raise SystemExit("bench.py: bench_step printed no ns_per_step")


def python_run_seconds(orvendale, reps, series):
    times = []
    for _ in range(reps):
        m = orvendale.Model(series=series)
        start = time.perf_counter()
        m.run(80)
        times.append(time.perf_counter() - start)
        assert m.step_count == 80
    return min(times)


def step_loop_seconds(orvendale, grid, reps, one_at_a_time, before=0, age_view=False):
    """The fastest of reps runs of 80 steps, by run(1) in a loop or by run(80), on a fresh model run
    `before` steps first, with an age view held through the 80 steps when age_view."""
    times = []
    for _ in range(reps):
        m = orvendale.Model(grid=grid, series=False)
        m.run(before, past_stop=True)
        held = m.age if age_view else None
        start = time.perf_counter()
        if one_at_a_time:
            for _ in range(80):
                m.run(1, past_stop=True)
        else:
            m.run(80, past_stop=True)
        times.append(time.perf_counter() - start)
        assert m.step_count == before + 80
        del held
    return min(times)


def resident_kb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--reps", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dask-only", action="store_true")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import orvendale

    if options.dask_only:
        dask_line(orvendale, options.rounds, os.path.join(build, "python"))
        return

    bench_step = os.path.join(build, "bench", "bench_step")
    cli = os.path.join(build, "cli", "orvendale-cli")

    # The run.
    ratios, series_ratios, python_ns, bench_ns, series_ns = [], [], [], [], []
    python_run_seconds(orvendale, 3, False)  # warm-up
    for _ in range(options.rounds):
        ours = python_run_seconds(orvendale, options.reps, False)
        with_series = python_run_seconds(orvendale, options.reps, True)
        theirs = bench_step_ns_per_step(bench_step, options.reps) * 80 / 1e9
        ratios.append(ours / theirs)
        series_ratios.append(with_series / ours)
        series_ns.append(with_series / 80 * 1e9)
        python_ns.append(ours / 80 * 1e9)
        bench_ns.append(theirs / 80 * 1e9)
    print(f"python run ratio={statistics.median(ratios):.3f} model_run_ns_per_step={statistics.median(python_ns):.0f} "
          f"bench_step_ns_per_step={statistics.median(bench_ns):.0f} rounds={options.rounds} reps={options.reps}")
    print(f"python series ratio={statistics.median(series_ratios):.3f} "
          f"model_run_series_ns_per_step={statistics.median(series_ns):.0f} (series=True over series=False)")

    # The sweep.
    thresholds = ["0,5", "0,45", "0,4", "0,35"]
    death_ages = ["80", "60", "40", "30", "20"]
    seeds = [1, 2]
    arguments = [cli, "--quiet", "--jobs", "2", "--separator", ","]
    for option, values in (("--threshold", thresholds), ("--death-age", death_ages), ("--seed", seeds)):
        for value in values:
            arguments += [option, str(value)]
    with tempfile.TemporaryDirectory() as folder:
        summary = ["--summary", os.path.join(folder, "summary.csv")]
        series = ["--series", os.path.join(folder, "series-{run}.csv")]
        ours, theirs, counting = [], [], []
        for _ in range(options.rounds + 2):
            start = time.perf_counter()
            rows = orvendale.sweep(thresholds, death_ages, seeds, jobs=2)
            ours.append(time.perf_counter() - start)
            assert len(rows) == 40
            for times, extra in ((theirs, summary), (counting, summary + series)):
                start = time.perf_counter()
                subprocess.run(arguments + extra, check=True, env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
                times.append(time.perf_counter() - start)
    print(f"python sweep ratio={statistics.median(ours) / statistics.median(theirs):.3f} "
          f"runs=40 jobs=2 sweep_s={statistics.median(ours):.3f} cli_s={statistics.median(theirs):.3f}")
    print(f"# the sweep counts born and died cells every step (summary columns born, died, filled_step); "
          f"against orvendale-cli counting them too (--series): ratio="
          f"{statistics.median(ours) / statistics.median(counting):.3f}")

    # Stepping by hand.
    grid = (1010, 1010)
    loop_ratios, loop_ms, one_ms = [], [], []
    reps = options.reps
    for _ in range(options.rounds):
        loop = step_loop_seconds(orvendale, grid, reps, True)
        one = step_loop_seconds(orvendale, grid, reps, False)
        loop_ratios.append(loop / one)
        loop_ms.append(loop * 1e3)
        one_ms.append(one * 1e3)
    print(f"python step_loop grid={grid[0]}x{grid[1]} ratio={statistics.median(loop_ratios):.3f} "
          f"run1x80_ms={statistics.median(loop_ms):.2f} run80_ms={statistics.median(one_ms):.2f} "
          f"rounds={options.rounds} reps={reps} (80 x run(1) over run(80), aging on)")

    # Stepping by hand with an age view held, as a notebook's Out[] holds one shown: the runs pay the
    # ages the step owes after each run. Past the death age (a busy grid, the pattern still growing)
    # the quiet ground rests at Age 0 and costs nothing; within it every quiet cell's Age changes
    # at every step, so each run(1) writes every cell's Age (printed beside it, no goal).
    for before, goal in ((100, " (goal 1.5 at most)"), (0, "")):
        loop_ratios, loop_ms, one_ms = [], [], []
        for _ in range(options.rounds):
            loop = step_loop_seconds(orvendale, grid, reps, True, before, age_view=True)
            one = step_loop_seconds(orvendale, grid, reps, False, before, age_view=True)
            loop_ratios.append(loop / one)
            loop_ms.append(loop * 1e3)
            one_ms.append(one * 1e3)
        print(f"python step_loop_age_view grid={grid[0]}x{grid[1]} from_step={before} "
              f"ratio={statistics.median(loop_ratios):.3f} run1x80_ms={statistics.median(loop_ms):.2f} "
              f"run80_ms={statistics.median(one_ms):.2f} rounds={options.rounds} reps={reps} "
              f"(80 x run(1) over run(80), an age view held){goal}")

    # The view.
    m = orvendale.Model(grid=(1010, 1010), series=False)
    m.run(5)
    before = resident_kb()
    potential = m.potential
    growth = resident_kb() - before
    assert potential.shape == (1010, 1010)
    print(f"python view memory grid=1010x1010 potential_bytes={potential.nbytes} rss_growth_kb={growth}")
    dask_line(orvendale, options.rounds, os.path.join(build, "python"))


def dask_line(orvendale, rounds, module_dir):
    """The dask line: a sweep of short runs on two local Dask workers against jobs=2."""
    try:
        import distributed
    except ImportError:
        print("# dask: left out, python3-distributed is not installed")
        return
    sweep = dict(thresholds=[f"0,{n:02d}" for n in range(20, 70)], death_ages=[8, 12, 16, 20], seeds=list(range(10)),
                 random=True, grid=(24, 24), steps=30)
    os.environ["PYTHONPATH"] = module_dir  # the workers import this build's module
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        orvendale.sweep(**sweep, executor=client)  # warm-up: the workers import the module
        ours, theirs = [], []
        for _ in range(rounds + 2):
            start = time.perf_counter()
            rows = orvendale.sweep(**sweep, executor=client)
            ours.append(time.perf_counter() - start)
            start = time.perf_counter()
            alone = orvendale.sweep(**sweep, jobs=2)
            theirs.append(time.perf_counter() - start)
            assert rows == alone
    runs = len(rows)
    print(f"dask runs={runs} ratio={statistics.median(ours) / statistics.median(theirs):.3f} "
          f"dask_s={statistics.median(ours):.3f} jobs2_s={statistics.median(theirs):.3f} "
          f"per_run_overhead_us={(statistics.median(ours) - statistics.median(theirs)) / runs * 1e6:.1f}")


if __name__ == "__main__":
    main()
