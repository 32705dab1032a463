"""Statistics of a sweep's runs by group: what the console program's --heatmap-data gives per cell.

Pure Python over the summary rows of sweep() (or the console program's summary read as dicts, or
a pandas DataFrame of either). For every group of rows (by threshold and death age, by default)
and every measure: the count, mean, standard deviation (n - 1), standard error and 95 % Student's
t interval of the runs that did not fail; failed runs are counted apart and never averaged in, and
so are the runs that never filled the grid (for filled) or never settled (for settled and period).
The sums are exact (fractions), so each number is rounded once or twice, not once per run.
"""

import functools
import math
import numbers
import warnings
from fractions import Fraction

from . import _params

__all__ = ["summarize", "t_two_sided"]

#: The measures, as the heat map names them, and the summary column each reads.
MEASURES = (("developed", "developed"), ("filled", "filled_step"), ("steps", "steps"), ("settled", "settled_step"),
            ("period", "period"))

#: The measures known only where the sweep tracked settling: their columns are None without it.
_OF_SETTLING = ("settled", "period")

_STATS = ("n", "mean", "sd", "se", "ci_low", "ci_high")

#: The endings of runs that ran; any other ending is a failed run's message.
_RAN = ("automatic stop", "step limit")


def _ran(ending):
    """Whether a row's ending is one of a run that ran: the endings above, or the stop of
    --until-settled, "settled (period P)"."""
    return ending in _RAN or (isinstance(ending, str) and ending.startswith("settled (period ") and ending.endswith(")"))

_COVERAGE = 0.95


def _two_sided_probability(t, df):
    """P(|T| <= t) for Student's t with df degrees of freedom, by the finite series in the angle
    atan(t / sqrt(df)); all of its terms are positive, so nothing cancels near the coverage."""
    cos2 = df / (df + t * t)
    sin = t / math.sqrt(df + t * t)
    terms = [1.0]
    if df % 2 == 1:
        for k in range(1, (df - 3) // 2 + 1):
            terms.append(terms[-1] * (2 * k) / (2 * k + 1) * cos2)
        theta = math.atan2(t, math.sqrt(df))
        return 2 / math.pi * (theta if df == 1 else theta + sin * math.sqrt(cos2) * math.fsum(terms))
    for k in range(1, (df - 2) // 2 + 1):
        terms.append(terms[-1] * (2 * k - 1) / (2 * k) * cos2)
    return sin * math.fsum(terms)


def _density(t, df):
    log_norm = math.lgamma((df + 1) / 2) - math.lgamma(df / 2) - 0.5 * math.log(df * math.pi)
    return math.exp(log_norm - (df + 1) / 2 * math.log1p(t * t / df))


@functools.lru_cache(maxsize=256)
def t_two_sided(coverage, df):
    """The t for which P(|T| <= t) = coverage, T Student's t with df >= 1 whole degrees of freedom
    (for coverage 0.95 the 97.5 % quantile, as scipy.stats.t.interval uses it)."""
    if not isinstance(df, int) or df < 1 or not 0 < coverage < 1:
        raise ValueError(f"Student's t needs whole degrees of freedom of at least 1 and a coverage between 0 and 1, "
                         f"not df={df!r}, coverage={coverage!r}")
    low, high = 0.0, 2.0
    while _two_sided_probability(high, df) < coverage:
        low, high = high, 2 * high
    t = (low + high) / 2
    for _ in range(200):
        error = _two_sided_probability(t, df) - coverage
        if error == 0:
            break
        if error < 0:
            low = t
        else:
            high = t
        following = t - error / (2 * _density(t, df))
        if not low < following < high:
            following = (low + high) / 2
        if abs(following - t) <= 1e-16 * t:
            return following
        t = following
    return t


def _number(value):
    """The value as an exact fraction; None for a missing one (None, NaN, an empty text)."""
    if value is None or value == "":
        return None
    if isinstance(value, str):
        return Fraction(value)
    if isinstance(value, numbers.Integral):
        return Fraction(int(value))
    value = float(value)
    return None if math.isnan(value) else Fraction(value)


def _stats(values):
    """n, mean, sd, se, ci_low, ci_high of exact values; None where there are too few."""
    n = len(values)
    if n == 0:
        return (0, None, None, None, None, None)
    mean = sum(values, Fraction(0)) / n
    if n == 1:
        return (1, float(mean), None, None, None, None)
    variance = sum(((v - mean) ** 2 for v in values), Fraction(0)) / (n - 1)
    sd, se = math.sqrt(variance), math.sqrt(variance / n)
    half = t_two_sided(_COVERAGE, n - 1) * se
    return (n, float(mean), sd, se, float(mean) - half, float(mean) + half)


def _value(row, name, column):
    """A run's value of a measure, None where it has none; a period counts only beside the step
    it settled at, as in the console program's heat-map data."""
    if name == "period" and _number(row.get("settled_step")) is None:
        return None
    return _number(row.get(column))


def _alike(row):
    """Whether a run's seed changes nothing: no random cells, or a start from a loaded state."""
    return row.get("random") in ("off", False) or _number(row.get("start_step")) is not None


def _records(rows):
    if hasattr(rows, "to_dict") and hasattr(rows, "columns"):
        return rows.to_dict("records")
    return list(rows)


def summarize(rows, by=("threshold", "death_age"), settling=None):
    """Statistics of sweep rows grouped by the columns in by, as the heat map's data gives them.

    rows: sweep()'s list of dicts, the console program's summary read by csv.DictReader, or a
    pandas DataFrame of either. Returns a list of dicts, one per group in the order of the groups'
    first rows, with the keys of by, then runs, failed (rows whose ending is a message, not
    "automatic stop", "step limit" or "settled (period P)"), never_filled (runs that ran without
    filling the grid), for every measure M of developed, filled, steps, settled and period: M_n,
    M_mean, M_sd, M_se, M_ci_low and M_ci_high, None where the group has too few values (a mean
    needs one, the rest two), and last never_settled (runs that ran without settling). Failed runs
    are left out of every measure, for filled so are the runs that never filled, and for settled
    and period the runs that never settled. A group whose rows are all alike whatever their seed
    (random "off", or a start_step: runs from a loaded state) is one run made again: its measures
    count its first row once (n 1, no spread), as the console program's heat-map data does, and a
    UserWarning says so once.

    settling: whether the rows' sweep tracked settling (sweep(settling=True), the console
    program's --settling). Without it a run's settled step is not known, so every column of
    settled and period, and never_settled, is None, as the console program leaves them empty.
    None, the default, takes the rows to have tracked settling when any of them has a
    settled_step; a sweep that tracked settling in which no run settled needs settling=True to
    count its runs as never settled.
    """
    if isinstance(by, str):
        by = (by,)
    records = _records(rows)
    if settling is not None:
        settling = _params.boolean(settling, "summarize()", "settling")
    else:
        settling = any(_number(row.get("settled_step")) is not None for row in records)
    groups = {}
    for row in records:
        try:
            key = tuple(row[column] for column in by)
        except KeyError as missing:
            raise KeyError(f"summarize: a row has no column {missing.args[0]!r} to group by") from None
        groups.setdefault(key, []).append(row)
    summary = []
    alike_groups = 0
    for key, members in groups.items():
        ran = [row for row in members if _ran(row.get("ending"))]
        out = dict(zip(by, key))
        out["runs"] = len(members)
        out["failed"] = len(members) - len(ran)
        out["never_filled"] = sum(1 for row in ran if _number(row.get("filled_step")) is None)
        # Runs alike are one run made again, whatever their seeds: counted once, not as replicates
        # with an interval of width 0.
        counted = ran
        if len(members) > 1 and all(_alike(row) for row in members):
            alike_groups += 1
            counted = [row for row in members[:1] if _ran(row.get("ending"))]
        for name, column in MEASURES:
            if name in _OF_SETTLING and not settling:
                stats = (None,) * len(_STATS)
            else:
                stats = _stats([v for v in (_value(row, name, column) for row in counted) if v is not None])
            out.update(zip((f"{name}_{s}" for s in _STATS), stats))
        out["never_settled"] = sum(1 for row in ran if _number(row.get("settled_step")) is None) if settling else None
        summary.append(out)
    if alike_groups:
        warnings.warn(f"summarize: the runs of {alike_groups} group(s) are alike whatever their seed (random off, or "
                      "from a loaded state): each group's runs are counted once", stacklevel=2)
    return summary
