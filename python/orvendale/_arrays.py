"""A sweep's rows, a run's series and a model's frames as xarray objects, and the console program's
summary read into the same Dataset.

xarray is needed here only (Debian's python3-xarray); importing orvendale does not import it. The
Datasets hold no 80-bit number and no bool attribute, so they write to NetCDF and Zarr as they are.
"""

import csv
import hashlib
import io
import os

import numpy as np

from . import _core, _summary

#: The columns of a sweep's rows that are the plan (what each run was asked to do).
_PLAN = ("run", "threshold", "threshold_value", "death_age", "death_age_value", "aging", "random", "seed", "columns",
         "rows", "start_step", "start_state_sha256")
#: The measures: what a run gave; None (a grid never filled, a run that never settled) is NaN.
_MEASURES = ("steps", "developed", "filled_step", "born", "died", "settled_step", "period")
#: Integer columns of the console program's summary (empty: None).
_INTEGERS = ("run", "seed", "columns", "rows", "steps", "developed", "filled_step", "born", "died", "start_step",
             "settled_step", "period")

_EXACTNESS = ("the model's potentials are 80-bit x87 extended reals; these are rounded once to the nearest "
              "float64, which keeps all but the last 11 bits of each")


def _xarray(function):
    try:
        import xarray
    except ImportError:
        raise ImportError(f"orvendale.{function}() needs xarray (Debian's python3-xarray, or pip install "
                          f"xarray)") from None
    return xarray


def _death_age_value(text):
    """The death age as the model reads the text (decimal, or hexadecimal after $ or 0x), or None."""
    if text is None or _core._death_age_refusal(text) is not None:
        return None
    body = text.strip()
    sign = -1 if body.startswith("-") else 1
    body = body.lstrip("+-")
    try:
        if body[:1] == "$":
            return sign * int(body[1:], 16)
        if body[:2].lower() == "0x":
            return sign * int(body[2:], 16)
        return sign * int(body)
    except ValueError:
        return None


def _numbers(values):
    """A column of numbers: int64 where every value is an int, else float64 with NaN for None."""
    if values and all(isinstance(value, (int, np.integer)) and not isinstance(value, bool) for value in values):
        return np.array(values, dtype=np.int64)
    return np.array([np.nan if value is None else float(value) for value in values], dtype=np.float64)


def _column(values):
    """A numpy array of one column: int64 where every value is an int, float64 with NaN for None
    where some are missing, str otherwise."""
    present = [value for value in values if value is not None]
    if present and all(isinstance(value, (int, np.integer)) and not isinstance(value, bool) for value in present):
        if len(present) == len(values):
            return np.array(values, dtype=np.int64)
        return np.array([np.nan if value is None else float(value) for value in values], dtype=np.float64)
    if present and all(isinstance(value, (int, float, np.number)) for value in present):
        return np.array([np.nan if value is None else float(value) for value in values], dtype=np.float64)
    return np.array(["" if value is None else str(value) for value in values], dtype=object)


def _product_axes(rows):
    """The thresholds, death ages and seeds of rows that are their product in run order
    (thresholds outermost, then death ages, then seeds), or None for any other set of runs."""
    axes = []
    for name in ("threshold", "death_age", "seed"):
        values = list(dict.fromkeys(row[name] for row in rows))
        axes.append(values)
    thresholds, death_ages, seeds = axes
    if len(rows) != len(thresholds) * len(death_ages) * len(seeds):
        return None
    for n, row in enumerate(rows):
        t, rest = divmod(n, len(death_ages) * len(seeds))
        d, s = divmod(rest, len(seeds))
        if (row["threshold"], row["death_age"], row["seed"]) != (thresholds[t], death_ages[d], seeds[s]):
            return None
    return axes


def _plan_sha256(rows):
    """The SHA-256 of the runs' plan columns, one CSV line a run: the same runs, the same identity."""
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    for row in rows:
        writer.writerow("" if row.get(name) is None else row[name] for name in _PLAN if name != "death_age_value")
    return hashlib.sha256(text.getvalue().encode()).hexdigest()


def to_xarray(rows):
    """The rows of sweep() (or of read_summary's file) as an xarray.Dataset.

    A sweep that is the product of its values has the dimensions threshold, death_age and seed
    (seed left out where no run has one), with threshold_value and death_age_value beside their
    texts as coordinates; any other set of runs (a design, a merge of some runs) has the dimension
    run, with the run's parameters as coordinates along it. Every measure (steps, developed,
    filled_step, born, died, settled_step, period) is a variable; ending is the run's ending as a
    text and failed says whether the run failed: a failed run's measures are NaN, never a count,
    as the summary keeps failures apart, and so are filled_step of a run that never filled the grid
    and settled_step and period of one that never settled (or of a sweep without settling).
    Parameters every run shares (grid, aging, random, a loaded state's step and SHA-256) are
    attributes, with the module's version and plan_sha256, the SHA-256 of the runs' parameters.
    Needs xarray.
    """
    xarray = _xarray("to_xarray")
    rows = [dict(row) for row in rows]
    if not rows:
        raise ValueError("to_xarray() needs at least one row")
    for row in rows:
        row.setdefault("death_age_value", _death_age_value(row.get("death_age")))
    failed = np.array([not _summary._ran(row["ending"]) for row in rows])
    measures = {}
    for name in _MEASURES:
        values = [None if bad else row.get(name) for row, bad in zip(rows, failed)]
        measures[name] = np.array([np.nan if value is None else float(value) for value in values], dtype=np.float64)
    variables = {**measures, "ending": _column([row["ending"] for row in rows]), "failed": failed}
    attrs = {"software": f"orvendale {_core.__version__}", "plan_sha256": _plan_sha256(rows), "runs": len(rows)}
    shared = {}
    for name in ("columns", "rows", "aging", "random", "start_step", "start_state_sha256"):
        values = {row.get(name) for row in rows}
        if len(values) == 1:
            shared[name] = values.pop()
            if shared[name] is not None:
                attrs[name] = shared[name]
    axes = _product_axes(rows)
    if axes is not None:
        thresholds, death_ages, seeds = axes
        dims = ["threshold", "death_age"] + (["seed"] if seeds != [None] else [])
        shape = [len(thresholds), len(death_ages)] + ([len(seeds)] if seeds != [None] else [])
        first = {name: [row[name] for row in rows] for name in ("threshold_value", "death_age_value")}
        step = len(death_ages) * len(seeds)
        coords = {"threshold": np.array(thresholds, dtype=object),
                  "threshold_value": ("threshold", _numbers(first["threshold_value"][::step])),
                  "death_age": np.array(death_ages, dtype=object),
                  "death_age_value": ("death_age", _numbers(first["death_age_value"][:step:len(seeds)])),
                  "run": (dims, np.array([row["run"] for row in rows], dtype=np.int64).reshape(shape))}
        if "seed" in dims:
            coords["seed"] = np.array(seeds, dtype=np.int64)
        data = {name: (dims, np.asarray(values).reshape(shape)) for name, values in variables.items()}
    else:
        coords = {"run": np.array([row["run"] for row in rows], dtype=np.int64)}
        for name in _PLAN[1:]:
            if name not in shared:
                values = [row.get(name) for row in rows]
                coords[name] = ("run", _numbers(values) if name.endswith("_value") else _column(values))
        data = {name: ("run", values) for name, values in variables.items()}
    dataset = xarray.Dataset(data, coords=coords, attrs=attrs)
    dataset["failed"].attrs["meaning"] = "the run failed: its ending is the model's message, its measures NaN"
    for name in ("filled_step", "settled_step", "period"):
        dataset[name].attrs["missing"] = "NaN: never reached (or a failed run), as the summary leaves it empty"
    return dataset


def read_summary(path):
    """The console program's summary file (--summary, or a merge of shards' summaries) as the
    Dataset to_xarray gives for the same runs. Needs xarray."""
    _xarray("read_summary")
    with open(path, newline="", encoding="utf-8") as stream:
        table = list(csv.DictReader(stream))
    rows = []
    for line in table:
        row = {}
        for name, text in line.items():
            if name in _INTEGERS:
                row[name] = None if text == "" else int(text)
            elif name == "threshold_value":
                row[name] = None if text == "" else float(text)
            else:
                row[name] = None if text == "" and name in ("seed", "start_state_sha256") else text
        rows.append(row)
    if not rows:
        raise ValueError(f"{os.fspath(path)} holds no run")
    return to_xarray(rows)


def series_to_xarray(model):
    """The model's series (Model(series=True)) as an xarray.Dataset along step: developed, born,
    died and mean_potential (float64; the exactness is said in its attributes). Needs xarray."""
    xarray = _xarray("series_to_xarray")
    series = model.series
    dataset = xarray.Dataset(
        {name: ("step", np.asarray(series[name], dtype=np.float64 if name == "mean_potential" else np.int64))
         for name in ("developed", "born", "died", "mean_potential")},
        coords={"step": np.asarray(series["step"], dtype=np.int64)},
        attrs=_model_attrs(model))
    dataset["mean_potential"].attrs["exactness"] = _EXACTNESS
    return dataset


def frames_to_xarray(snapshots, model=None):
    """Snapshots (Model.frames(), Model.snapshot()) as an xarray.Dataset of (step, row, column):
    potential and next_potential as float64 (the exactness said in their attributes), state, age,
    birth_step and shade as they are; the model's parameters as attributes when it is given.
    Needs xarray."""
    xarray = _xarray("frames_to_xarray")
    snapshots = list(snapshots)
    if not snapshots:
        raise ValueError("frames_to_xarray() needs at least one snapshot")
    dims = ("step", "row", "column")
    data = {}
    for name in ("potential", "next_potential", "state", "age", "birth_step", "shade"):
        stack = np.stack([getattr(snapshot, name) for snapshot in snapshots])
        data[name] = (dims, stack.astype(np.float64) if stack.dtype == np.longdouble else stack)
    dataset = xarray.Dataset(data, coords={"step": np.array([s.step_count for s in snapshots], dtype=np.int64)},
                             attrs={} if model is None else _model_attrs(model))
    for name in ("potential", "next_potential"):
        dataset[name].attrs["exactness"] = _EXACTNESS
    return dataset


def _model_attrs(model):
    columns, rows = model.grid
    attrs = {"software": f"orvendale {_core.__version__}", "threshold": str(model.threshold),
             "death_age": str(model.death_age), "separator": model.separator, "aging": "on" if model.aging else "off",
             "random": "on" if model.random else "off", "columns": columns, "rows": rows}
    if model.random:
        attrs["seed"] = model.seed
    return attrs
