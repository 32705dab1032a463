"""The model's parameters as Python gives them, checked when given.

A threshold is a text, read with the separator as the window reads its box, or a real number,
kept as the double it denotes and handed to the model as the shortest text it reads as exactly
that double (so the number holds in every step, whatever the rounding mode). A death age is a
text or an integer. What the model would refuse at its next step is refused here, with the
model's own message as the last sentence of a ModelError.
"""

import decimal
import numbers
import operator

from . import _core
from ._core import ModelError

SEPARATORS = (".", ",")
MAX_GRID_SIDE = 4096
MAX_THREADS = 256


def type_name(value):
    return type(value).__name__


def argument(where, name):
    """How a message names a parameter: "Model() argument 'grid'" for a call, "Model.threshold" for
    an assignment (where is then the class's name alone)."""
    return f"{where} argument {name!r}" if where.endswith(")") else f"{where}.{name}"


def shown(value):
    """repr(value) for a message; a long one keeps its first and last 120 characters around an
    ellipsis, followed by the length, as the model shortens a long quoted text."""
    text = repr(value)
    if len(text) <= 300:
        return text
    return f"{text[:120]}\u2026{text[-120:]} ({len(text)} characters)"


def refuse(parameter, value, message):
    """Raise ModelError with message, naming the parameter and the value given."""
    raise ModelError(message, parameter, value)


def integer(value, where, name):
    """value as an int: an int or a numpy integer, not a bool (nor a float, even a whole one)."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{argument(where, name)} must be an int, not {type_name(value)}")
    return operator.index(value)


def boolean(value, where, name):
    """value as a bool: a bool or a numpy bool; None and numbers are refused."""
    if isinstance(value, bool) or type_name(value) == "bool_":
        return bool(value)
    raise TypeError(f"{argument(where, name)} must be a bool, not {type_name(value)}")


def grid(value, where):
    """(columns, rows), each from 1 to MAX_GRID_SIDE."""
    if isinstance(value, (str, bytes)) or not hasattr(value, "__len__") or len(value) != 2:
        raise TypeError(f"{argument(where, 'grid')} must be a pair (columns, rows) of ints, not {type_name(value)}")
    columns, rows = (integer(side, where, "grid") for side in value)
    if not (1 <= columns <= MAX_GRID_SIDE and 1 <= rows <= MAX_GRID_SIDE):
        raise ValueError(f"{argument(where, 'grid')} takes (columns, rows), each from 1 to {MAX_GRID_SIDE}, "
                         f"not ({columns}, {rows})")
    return columns, rows


def separator(value, where):
    if not isinstance(value, str):
        raise TypeError(f"{argument(where, 'separator')} must be a str, not {type_name(value)}")
    if value not in SEPARATORS:
        raise ValueError(f"{argument(where, 'separator')} must be '.' or ',', not {shown(value)}")
    return value


def seed(value, where):
    if value is None:
        return None
    value = integer(value, where, "seed")
    if not 0 <= value < 2 ** 32:
        raise ValueError(f"{argument(where, 'seed')} must be from 0 to 2**32 - 1, not {value}")
    return value


def threads(value, where):
    value = integer(value, where, "threads")
    if not 1 <= value <= MAX_THREADS:
        raise ValueError(f"{argument(where, 'threads')} must be a whole number from 1 to {MAX_THREADS}, "
                         f"not {value}")
    return value


def text(value, where, name):
    # The model's messages end at a NUL (they are C strings), so a text with one would be reported
    # cut short.
    if "\0" in value:
        raise ValueError(f"{argument(where, name)} must not contain a NUL character")
    return value


def real(value):
    """The double a real number denotes: a float (numpy's too) as it is, anything else (int,
    Fraction, Decimal, np.float32, np.longdouble) rounded to the nearest double, once. None when
    value is no real number."""
    if isinstance(value, bool):
        return None
    if isinstance(value, float):
        return float(value)
    if isinstance(value, decimal.Decimal):
        if value.is_nan():
            return float("nan")
        # Decimal's own conversion goes through its exact decimal text, rounded to nearest.
        return float(value)
    if isinstance(value, numbers.Real):
        try:
            return float(value)
        except OverflowError:
            return float("inf") if value > 0 else float("-inf")
    return None


def threshold(value, separator_in_force, where):
    """(the threshold as kept, its text for the model): a str as it is, a real number as a float."""
    if isinstance(value, str):
        text(value, where, "threshold")
        refusal = _core._threshold_refusal(value, separator_in_force)
        if refusal:
            refuse("threshold", value, f"threshold={shown(value)} is refused (separator {separator_in_force!r}). {refusal}")
        return value, value
    number = real(value)
    if number is None:
        raise TypeError(f"{argument(where, 'threshold')} must be a str or a real number, not {type_name(value)}")
    if number != number:
        refuse("threshold", value, f"threshold={shown(value)} is refused: it is not a number.")
    if number in (float("inf"), float("-inf")):
        # What the model says of a text beyond a double's range.
        refuse("threshold", value, f"threshold={shown(value)} is refused (separator {separator_in_force!r}). "
               "Floating point overflow.")
    return number, _core._threshold_text(number, separator_in_force)


def death_age(value, where):
    """(the death age as kept, its text for the model): a str as it is, an integer as an int."""
    if isinstance(value, str):
        kept = model_text = text(value, where, "death_age")
    elif isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{argument(where, 'death_age')} must be a str or an int, not {type_name(value)}")
    else:
        kept = operator.index(value)
        model_text = str(kept)
    refusal = _core._death_age_refusal(model_text)
    if refusal:
        refuse("death_age", value, f"death_age={shown(value)} is refused. {refusal}")
    return kept, model_text


def input_of(where, threshold_value, death_age_value, separator_value, aging_value):
    """The four values every step reads, checked together (the threshold with the separator given
    beside it): ((threshold, death_age, separator, aging) as kept, (their texts for the model))."""
    separator_value = separator(separator_value, where)
    aging_value = boolean(aging_value, where, "aging")
    threshold_kept, threshold_text = threshold(threshold_value, separator_value, where)
    death_kept, death_text = death_age(death_age_value, where)
    return (threshold_kept, death_kept, separator_value, aging_value), (threshold_text, death_text, aging_value,
                                                                        separator_value)
