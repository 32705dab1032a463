"""The Orvendale cell-development model from Python.

A grid of cells on a torus: every cell carries an 80-bit potential; developed cells raise the
potential of their neighbours, and a cell develops when its potential rises above the threshold.
This is the window's model itself (the same C++ code, bit for bit), with many steps per call and
the grid as numpy arrays::

    import orvendale
    m = orvendale.Model(grid=(101, 101), threshold=0.5, death_age=80)
    m.run(80)                 # -> "automatic stop"
    m.developed.sum()         # the developed cells, read from a live view
    s = m.snapshot()          # the grid now, in arrays of its own
    m.picture                 # the window's picture, uint8 [4 * rows, 4 * columns]

Arrays are indexed [row, column]. A parameter the model refuses raises ModelError when it is
given. sweep() runs many models on C++ threads and returns the console program's summary rows;
summarize() gives their count, mean, spread and 95 % interval per threshold and death age.
"""

import collections as _collections
import os as _os
import warnings as _warnings

from . import _core, _executor, _files, _params, _pictures
from ._arrays import frames_to_xarray, read_summary, series_to_xarray, to_xarray
from ._core import __version__
from ._errors import ModelError
from ._pictures import Snapshot
from ._summary import summarize

__all__ = ["Model", "ModelError", "Snapshot", "ThresholdClass", "atlas", "frames_to_xarray", "read_summary",
           "series_to_xarray", "summarize", "sweep", "to_xarray", "__version__"]


def __dir__():
    return sorted(__all__)


def _check_made(model):
    """Refuses anything that is no Model (TypeError) and a Model that Model.__new__ alone made."""
    if not _core.Model._made.__get__(model):
        raise ValueError(_NEVER_MADE)


class _Unchanged:
    """The default of update()'s arguments: the parameter stays as it is."""

    def __repr__(self):
        return "<unchanged>"


_UNCHANGED = _Unchanged()
_NEVER_MADE = "the Model was never made: its __init__ did not run"


def _setting(name, doc, as_given=False):
    """A parameter the steps read, as a property of Model: read as given (the model's own _NAME) or
    from the core, and set through update()'s checks, all or nothing."""
    if as_given:
        def get(self):
            _check_made(self)
            return getattr(self, "_" + name)
    else:
        get = getattr(_core.Model, name).__get__

    def set_(self, value):
        self._change("Model", **{name: value})

    return property(get, set_, doc=doc)


class Model(_core.Model):
    """The model of one grid: the window's model without the window.

    grid=(C, R) is columns then rows, as the console program's --grid CxR; the arrays are
    indexed [row, column] (the model's own Cells[j][i] is column first).

    threshold is a text, read with separator ("." or ",") at every step as the window reads its
    box, or a real number: a float (numpy's too) is taken as exactly that double in every step;
    an int, Fraction, Decimal, np.float32 or np.longdouble as the double nearest to it, rounded
    once when given. A number stays a number: changing separator later does not change it.
    death_age is an int or a text read as the window reads its box (decimal, or hexadecimal after
    $ or 0x). Both are checked when given, at construction and at every assignment: a value the
    model would refuse at its next step raises ModelError naming it, and the model keeps what it
    had. aging and random are the window's check boxes (bools); seed fixes the set-up's
    generator (None draws one). series=True keeps the counts of every step (Model.series); the
    step counts as it goes, so it costs little. track_settling=True seeks the step from which
    the configuration repeats (settled_step, period) after every step, at a cost of about 3 to 30 %
    of a step; a model made without it has neither. Numpy integers serve wherever an int goes.

    Views and snapshots: potential, next_potential, state, developed, age, shade and birth_step
    are read-only views into the model's memory, never copies: they follow later steps and keep
    the model alive while they exist; do not read one while run() works on the same model in
    another thread. snapshot() copies them all at one moment into arrays that never change;
    shades and picture are new arrays made when read; frames() gives a snapshot every few steps.
    copy.copy, copy.deepcopy and pickle give a model of its own that goes on bit for bit as
    this one would (the same parameters, state and series, and what it knows of settling). A model is made once: __init__ on a model already made raises TypeError.

    A misspelt attribute raises AttributeError: the model has no room for names of its own.
    """

    __slots__ = ("_threshold", "_death_age")

    def __init__(self, grid=(101, 101), threshold=0.5, death_age=80, separator=".", aging=True, random=False,
                 seed=None, series=True, threads=1, track_settling=False, track_threshold_class=False):
        """Makes the grid and its cells and runs the first set-up, as the window does when it opens.

        threads: the threads a step may split the rows of a big grid (512 x 512 cells and more)
        over, bit for bit the step of one thread; 1 (the default) steps on the calling thread.
        track_threshold_class=True finds the threshold class of the steps run (threshold_class).
        """
        self._make("Model()", grid, threshold, death_age, separator, aging, random, seed, series, threads,
                   track_settling, None)
        if _params.boolean(track_threshold_class, "Model()", "track_threshold_class"):
            _core.Model._track_threshold_class(self, True)

    @property
    def threshold_class(self):
        """The thresholds for which the steps run since the last set-up (or change of a parameter)
        are the same, bit for bit: ThresholdClass(low, high), both ends included, each the shortest
        text (with the model's separator) that reads back to it exactly, "inf" or "-inf" for an end
        no comparison bounds; low_value and high_value are the same as floats (rounded to nearest).
        Only with Model(track_threshold_class=True); reading it on another model raises ValueError.
        """
        low, high = _core.Model._threshold_class.__get__(self)
        return ThresholdClass(low, high, _class_end(low), _class_end(high))

    def _refuse_made(self):
        """A model is made once: its views, copies and runs hold the C++ model it was made with, which a
        second __init__ cannot replace."""
        if self._made:
            raise TypeError("Model.__init__() is refused on a model already made: make a new one with "
                            "orvendale.Model(...), or change this one with update() and setup()")

    def _make(self, where, grid, threshold, death_age, separator, aging, random, seed, series, threads,
              track_settling, state_file):
        """Checks every argument, then makes the C++ model (from the open state file state_file, if any)."""
        self._refuse_made()
        grid = _params.grid(grid, where)
        kept, (threshold_text, death_age_text, aging, separator) = _params.input_of(
            where, threshold, death_age, separator, aging)
        random = _params.boolean(random, where, "random")
        seed = _params.seed(seed, where)
        series = _params.boolean(series, where, "series")
        threads = _params.threads(threads, where)
        track_settling = _params.boolean(track_settling, where, "track_settling")
        _core.Model.__init__(self, grid, threshold_text, death_age_text, separator, aging, random, seed, series,
                             threads, track_settling, state_file)
        self._threshold, self._death_age = kept[0], kept[1]

    def _load(self, where, threshold, death_age, separator, aging, random, seed, series, threads, track_settling,
              state_file):
        """Makes the C++ model from the open state file state_file with the run the file records;
        a parameter given (not None) replaces the file's, checked as Model() checks it."""
        self._refuse_made()
        # Wrong types are refused before the file is read; the values are checked with the file's
        # run, once it is known.
        if threshold is not None and not isinstance(threshold, str) and _params.real(threshold) is None:
            _params.threshold(threshold, ".", where)
        if death_age is not None:
            _params.death_age(death_age, where)
        if separator is not None:
            _params.separator(separator, where)
        if aging is not None:
            _params.boolean(aging, where, "aging")
        random = None if random is None else _params.boolean(random, where, "random")
        seed = _params.seed(seed, where)
        series = _params.boolean(series, where, "series")
        threads = _params.threads(threads, where)
        track_settling = _params.boolean(track_settling, where, "track_settling")
        given = {name: value for name, value in (("threshold", threshold), ("death_age", death_age),
                                                 ("separator", separator), ("aging", aging)) if value is not None}
        # The core takes the file's threshold with the separator given (its separator written so) and
        # refuses a value of the file's run that is not given here and that the model would refuse.
        _core.Model.__init__(self, (1, 1), None, None, separator, None, random, seed, series, threads, track_settling,
                             state_file, list(given))
        self._threshold, self._death_age = self._threshold_text, self._death_age_text
        if not self._loaded_run:
            # A file of version 1 or 2 records no run: Model()'s defaults.
            given = {"threshold": 0.5, "death_age": 80, "separator": ".", "aging": True, **given}
        if given:
            self._change(where, **given)

    def _settings(self):
        """The arguments of Model() that make a model of these settings (with the last set-up's seed)."""
        return dict(grid=self.grid, threshold=self._threshold, death_age=self._death_age, separator=self.separator,
                    aging=self.aging, random=self.random, seed=self.seed, series=self.records_series,
                    threads=self.threads, track_settling=self.track_settling)

    threshold = _setting("threshold", """The threshold as given: a str (read with separator at every step) or a
        float (exactly that double in every step).""", as_given=True)
    death_age = _setting("death_age", "The death age as given: an int or a str (read at every step).", as_given=True)
    separator = _setting("separator", 'The decimal separator a threshold text is read with: "." or ",".')
    aging = _setting("aging", 'The "activate aging" box.')

    @property
    def random(self):
        """The "random distributed cells" box, read by the next setup()."""
        return _core.Model.random.__get__(self)

    @random.setter
    def random(self, value):
        _check_made(self)
        _core.Model.random.__set__(self, _params.boolean(value, "Model", "random"))

    def update(self, *, threshold=_UNCHANGED, death_age=_UNCHANGED, separator=_UNCHANGED, aging=_UNCHANGED):
        """Changes several of what the steps read at once, checked together: all or nothing.

        A threshold text and the separator it is written with change together this way
        (m.update(threshold="0.45", separator=".")), where changing one after the other would
        refuse the first.
        """
        self._change("Model.update()", threshold=threshold, death_age=death_age, separator=separator, aging=aging)

    def _change(self, where, threshold=_UNCHANGED, death_age=_UNCHANGED, separator=_UNCHANGED, aging=_UNCHANGED):
        _check_made(self)
        new_separator = self.separator if separator is _UNCHANGED else _params.separator(separator, where)
        if threshold is _UNCHANGED and isinstance(self._threshold, str):
            # A threshold text kept from before must still read with a new separator.
            refusal = _core._threshold_refusal(self._threshold, new_separator)
            if refusal:
                _params.refuse("separator", separator,
                               f"separator={separator!r} is refused: threshold={_params.shown(self._threshold)} does "
                               f"not read with it (change both with update(threshold=..., separator=...)). {refusal}")
        kept, texts = _params.input_of(
            where, self._threshold if threshold is _UNCHANGED else threshold,
            self._death_age if death_age is _UNCHANGED else death_age, new_separator,
            self.aging if aging is _UNCHANGED else aging)
        self._set_input(*texts)
        self._threshold, self._death_age = kept[0], kept[1]

    def run(self, steps=None, past_stop=False, callback=None, every=1):
        """Runs steps of the model in C++ with the interpreter free, and says how the run ended.

        steps=None runs until the model stops the run (the step count equals the death age), as
        the window's timer stops. steps=N runs at most N steps and stops earlier at the automatic
        stop, unless past_stop=True, which runs all N, as orvendale-cli --steps N does. Returns
        "automatic stop" or "step limit". Ctrl-C stops the run after the current step.

        callback(model), when given, is called with this model (live, not a copy) after every
        `every`-th step of the run and after its last step (at the step limit or the automatic
        stop), on the calling thread. It may read everything (step_count, views, snapshot(),
        picture, copy.copy) but not change the model: run(), setup() and assignments raise
        RuntimeError there. It reads on its own thread: another thread that reads the model (but
        step_count) waits for the run's end, so the callback must not wait for such a thread. A false return value (False, numpy's False; None goes on) stops the
        run after that step and run() returns "stopped"; an exception stops it the same way and
        propagates. Either way the model stands after a whole step, and a later run() goes on.

        From another thread, step_count can be read at any time without waiting for the run; the
        other properties wait until it ends.
        """
        _check_made(self)
        where = "Model.run()"
        if steps is not None:
            steps = _params.integer(steps, where, "steps")
        every = _params.integer(every, where, "every")
        if callback is not None and not callable(callback):
            raise TypeError(f"{where} argument 'callback' must be callable, not {_params.type_name(callback)}")
        if every < 1:
            raise ValueError(f"{where} argument 'every' must be 1 or more")
        if every != 1 and callback is None:
            raise ValueError(f"{where} argument 'every' needs a callback")
        return _core.Model.run(self, steps, _params.boolean(past_stop, where, "past_stop"), callback, every)

    def setup(self, random=None, seed=None, fresh=False):
        """A new set-up, as the window's "new Setup": every cell cleared, the centre seeded, and 21
        random seeds when random is on. random=None keeps the current box; seed=None draws a new
        seed. The step count is 0 again.

        As in the window, the set-up rounds under the mode the steps left: after a step that got
        past its threshold, toward zero. On a grid side of odd length 2k + 1 with k odd (7, 11,
        ..., 103) the centre seed then lands at k instead of k + 1, one cell off where a new
        Model puts it, and every cell keeps its Age. fresh=True sets up as a new model does
        instead (arithmetic to nearest, every Age 0): the run that follows is bit for bit that of
        Model(seed=...) with the same parameters, as replicate() makes.
        """
        _check_made(self)
        if random is not None:
            random = _params.boolean(random, "Model.setup()", "random")
        seed = _params.seed(seed, "Model.setup()")
        _core.Model.setup(self, random, seed, _params.boolean(fresh, "Model.setup()", "fresh"))

    def replicate(self, seed=None):
        """A new model with this one's parameters (the threshold, death age, separator, aging,
        random, series and threads as they are now) set up with seed: exactly Model(...,
        seed=seed). None draws a seed."""
        _check_made(self)
        settings = self._settings()
        settings["seed"] = seed
        model = type(self).__new__(type(self))
        Model._make(model, "Model.replicate()", state_file=None, **settings)
        return model

    def snapshot(self):
        """The grid as it is now, every field copied at one moment: a Snapshot whose arrays
        (potential, next_potential, state, birth_step, age, shade, [row, column]) later steps
        never change."""
        _check_made(self)
        return Snapshot(*self._snapshot())

    def frames(self, steps, every=1, past_stop=False):
        """An iterator of Snapshots for animations: one of the grid now, then one after each
        `every` steps until `steps` steps have run (the last after what remains). The steps run
        as the iterator is read; it ends at the automatic stop, after that step's snapshot,
        unless past_stop=True, as run() does.

        Each Snapshot copies every field of every cell: 48 bytes a cell, 192 MB on 2000 x 2000, so
        list(m.frames(10)) there holds 2 GB. Keep what is needed of each frame and let it go:
        [s.picture for s in m.frames(...)] keeps 16 bytes a cell, s.shades one."""
        _check_made(self)
        steps = _params.integer(steps, "Model.frames()", "steps")
        every = _params.integer(every, "Model.frames()", "every")
        past_stop = _params.boolean(past_stop, "Model.frames()", "past_stop")
        if steps < 0:
            raise ValueError("Model.frames() argument 'steps' must not be negative")
        if every < 1:
            raise ValueError("Model.frames() argument 'every' must be 1 or more")
        return self._frames(steps, every, past_stop)

    def _frames(self, steps, every, past_stop):
        yield self.snapshot()
        done = 0
        while done < steps:
            part = min(every, steps - done)
            ending = self.run(part, past_stop=past_stop)
            done += part
            yield self.snapshot()
            if ending == "automatic stop":
                return

    def movie(self, path, steps, every=1, scale=4, fps=10, past_stop=False):
        """Write an animated GIF of the run to path: a frame of the grid now, then one after each
        `every` steps until `steps` steps have run (the last after what remains), as frames()
        does; it ends at the automatic stop unless past_stop=True.

        Each frame is the picture exactly (lossless, 256 greys), scale pixels per cell edge (1 to
        4; 4 is the picture's size), fps frames per second (1 to 50; a frame shows 100 / fps
        hundredths of a second, rounded); the parameters go into the file's comment, as
        orvendale-cli --movie writes it. The file is written whole once every step ran. Returns
        the number of frames.
        """
        _check_made(self)
        where = "Model.movie()"
        steps = _params.integer(steps, where, "steps")
        every = _params.integer(every, where, "every")
        scale = _params.integer(scale, where, "scale")
        fps = _params.integer(fps, where, "fps")
        past_stop = _params.boolean(past_stop, where, "past_stop")
        if steps < 0:
            raise ValueError(f"{where} argument 'steps' must not be negative")
        if every < 1:
            raise ValueError(f"{where} argument 'every' must be 1 or more")
        if not 1 <= scale <= 4:
            raise ValueError(f"{where} argument 'scale' must be from 1 to 4, not {scale}")
        if not 1 <= fps <= 50:
            raise ValueError(f"{where} argument 'fps' must be from 1 to 50, not {fps}")
        columns, rows = self.grid
        comment = "".join(f"{key}: {value}\n" for key, value in (
            ("Software", f"orvendale (Python) {__version__}"), ("Threshold", self._threshold),
            ("Death age", self._death_age), ("Separator", self.separator), ("Aging", "on" if self.aging else "off"),
            ("Random", "on" if self.random else "off")) + ((("Seed", self.seed),) if self.random else ()) + (
            ("Grid", f"{columns}x{rows}"), ("First step", self.step_count), ("Every", f"{every} steps")))
        movie = _core._GifMovie(columns, rows, scale, fps, comment)
        movie.add(self._shades())
        frames, done = 1, 0
        while done < steps:
            part = min(every, steps - done)
            ending = self.run(part, past_stop=past_stop)
            done += part
            movie.add(self._shades())
            frames += 1
            if ending == "automatic stop":
                break
        _files.write_whole(path, movie.finish())
        return frames

    @property
    def shades(self):
        """The grey each cell is drawn in (the low 8 bits of its Shade), uint8 [row, column]: a
        new array made when read."""
        _check_made(self)
        return self._shades()

    @property
    def picture(self):
        """The window's picture, uint8 [4 * rows, 4 * columns]: each pixel's grey, every cell a
        4 x 4 square. A new array made from the cells' greys when read; the model keeps no
        picture between reads."""
        _check_made(self)
        return _pictures.picture_of(self._shades())

    def _repr_png_(self):
        """The picture as PNG, for a notebook: the window's (4 pixels a cell) up to 512 cells a
        side, 2 or 1 pixels a cell up to 2048, so it never exceeds 2048 x 2048 pixels; None (the
        text repr shows instead) for a grid with more than 2048 cells on a side."""
        _check_made(self)
        return _pictures.shown_png(self._shades())

    def __reduce__(self):
        """A copy (copy.copy, copy.deepcopy, pickle) is made from the parameters, the state file's
        text, the series and what it knows of settling (the repeat found, or the steps seen while it
        seeks one): it goes on as this model would. A pickle carries its format's number
        (_PICKLE_FORMAT), and a version that reads no such format refuses it."""
        _check_made(self)
        return _restored, (type(self), _PICKLE_FORMAT, self._settings(), self._state_text(), self.series,
                           self._settling())

    def __repr__(self):
        """The call that makes a model of these settings, and the step count as a comment after it.

        The seed is named only when the set-up is random, as nothing else reads it.
        """
        if not self._made:
            return "<orvendale.Model, never made: its __init__ did not run>"
        settings = self._settings()
        shown = [f"{name}={settings[name]!r}" for name in ("grid", "threshold", "death_age", "separator", "aging",
                                                           "random")]
        if self.random:
            shown.append(f"seed={self.seed}")
        if not self.records_series:
            shown.append("series=False")
        if self.threads != 1:
            shown.append(f"threads={self.threads}")
        if self.track_settling:
            shown.append("track_settling=True")
        return f"orvendale.Model({', '.join(shown)})  # at step {self.step_count}"

    def save_state(self, path):
        """Write the model's whole state to the state file path, as orvendale-cli --save-state does.

        The file records the model's threshold, death_age, separator and aging, and its random
        box with the seed of its set-up when that was random; load_state takes them back.

        The console program loads it with --load-state and runs on bit for bit; the file is
        written whole (a temporary file renamed into place) or not at all.
        """
        _check_made(self)
        _files.write_whole(path, self._state_text())

    @classmethod
    def load_state(cls, path, threshold=None, death_age=None, separator=None, aging=None, random=None,
                   seed=None, series=True, threads=1, track_settling=False):
        """A model with the state in the file path (from save_state or orvendale-cli --save-state).

        The grid comes from the file, and so do the parameters of the run that made it (a file
        of version 3): threshold, death_age, separator, aging, and random and seed of the set-up
        the cells come from (threshold and death_age as the texts the file holds). A keyword
        argument given overrides the file's value and is checked as Model() checks it; a threshold
        taken from the file is written with the separator given. A file of version 1 or 2 records
        no run: what is not given is as for Model(). A value of the file's run that is taken (not
        given) and that Model() would refuse (a threshold or death age the model cannot read, a
        separator other than "." or ",") raises ModelError naming the file, its line and the
        parameter, as it is loaded, never at a later step. A file this program would
        not have written raises ValueError naming the file and the line, as soon as its first line
        or its grid tells: the file is read as the console program reads it, a piece at a time,
        never more than a state of the largest grid can hold.
        """
        with open(path, "rb") as stream:
            model = cls.__new__(cls)
            try:
                Model._load(model, "Model.load_state()", threshold, death_age, separator, aging, random, seed, series,
                            threads, track_settling, stream.fileno())
            except ValueError as refused:
                if not str(refused).startswith("line "):
                    raise
                if isinstance(refused, ModelError):
                    # A parameter of the file's run the model refuses: the file, line and parameter.
                    raise ModelError(f"{_os.fspath(path)}, {refused}", refused.parameter, refused.value) from None
                raise ValueError(f"{_os.fspath(path)}, {refused}") from None
            except OSError as failed:
                # "cannot read: <reason>" from the reader, with the file's name.
                raise OSError(str(failed).replace("cannot read:", f"cannot read {_os.fspath(path)}:", 1)) from None
        return model


# The format of a pickled Model: 2 carries what it knows of settling, in the C++ core's bytes of
# this machine; 1 (orvendale 1.4, which named no format) the parameters, state and series alone.
_PICKLE_FORMAT = 2


def _restored(cls, pickle_format, *fields):
    """The model a copy or a pickle of a Model makes: its parameters, then its state, series and
    what it found of settling."""
    if isinstance(pickle_format, dict):
        # Format 1: (settings, state, series), which a model that finds nothing more goes on from.
        fields, pickle_format = (pickle_format, *fields, None), 1
    if pickle_format not in (1, _PICKLE_FORMAT) or len(fields) != 4:
        raise ValueError(f"this pickle of an orvendale.Model is of format {pickle_format!r}, which orvendale "
                         f"{__version__} does not read (it reads formats 1 and {_PICKLE_FORMAT}): unpickle it with "
                         f"the version that wrote it, and save_state there for a file any version loads")
    settings, state, series, settling = fields
    model = cls.__new__(cls)
    Model._make(model, "Model()", state_file=None, **settings)
    model._restore(state, series, settling)
    return model


ThresholdClass = _collections.namedtuple("ThresholdClass", "low high low_value high_value")
ThresholdClass.__doc__ = "A run's threshold class: its ends as exact texts (low, high) and as floats."


def _sweep_values(death_ages, seeds, jobs):
    """A sweep's death ages and seeds as lists (a single value as one), and its jobs (None: one per
    core this process may run on)."""
    if isinstance(death_ages, (str, int)):
        death_ages = [death_ages]
    if seeds is None or isinstance(seeds, int):
        seeds = [seeds]
    if jobs is None:
        jobs = len(_os.sched_getaffinity(0))
    return list(death_ages), list(seeds), jobs


def _class_end(text):
    return float(text.replace(",", "."))


def atlas(threshold=("0", "1"), death_ages=("80",), seeds=None, steps=None, jobs=None, grid=None, separator=",",
          aging=True, random=False, settling=False, max_runs=100000):
    """The threshold classes of the range threshold=(start, stop), one run each, for every death
    age and then every seed, as orvendale-cli atlas --threshold START:STOP finds them.

    A run is the same, bit for bit, for every threshold of its class; the atlas runs at start, then
    just above each class found, until a class reaches stop, so that every threshold of the range
    lies in exactly one class and none is run twice. Returns a list of dicts, one per class in
    order of threshold, with the keys of sweep()'s rows (run numbers the classes from 1) and
    threshold_low and threshold_high, the class's ends as exact texts. Past max_runs classes the walk
    stops with the first ones and a RuntimeWarning says up to which threshold they cover the range.
    jobs cuts the range into parts walked at once, each making up to max_runs runs; the classes are
    the same for any jobs.
    """
    start, stop = threshold
    death_ages, seeds, jobs = _sweep_values(death_ages, seeds, jobs)
    rows, stopped = _core._atlas(start, stop, list(death_ages), list(seeds), grid, steps, separator, aging, random,
                                 jobs, max_runs, settling)
    if stopped:
        _warnings.warn(stopped, RuntimeWarning, stacklevel=2)
    return rows


def sweep(thresholds=("0,5",), death_ages=("80",), seeds=None, steps=None, jobs=None, grid=None,
          separator=",", aging=True, random=False, progress=None, design=None, load_state=None, settling=False,
          executor=None, batch=None, threshold_class=False):
    """Run a model for every combination of the values, on C++ threads, and return their summary.

    The runs are numbered from 1, thresholds outermost, then death ages, then seeds, as
    orvendale-cli numbers them; each is set up afresh with its seed. steps=None runs each to the
    model's automatic stop; steps=N runs exactly N steps, past the stop (--steps N). jobs is the
    number of threads (None: one per core this process may run on, len(os.sched_getaffinity(0))).
    seeds=None: one seed drawn for every run when random is on, none otherwise.

    Returns a list of dicts, one per run, with the keys of the console program's summary: run,
    threshold, threshold_value, death_age, aging, random, seed, columns, rows, steps, ending,
    developed, filled_step, born, died, start_step and start_state_sha256 (None for a run from a
    set-up), settled_step and period, and death_age_value beside them. Numbers are int or float (threshold_value the
    threshold as a float, death_age_value the death age as an int, as the model reads the texts),
    empty fields None. A run the model refuses is a row whose ending is the window's message (a
    death age of 0 fails each run so, as in the console program); it raises nothing, and nor does
    a run that fails otherwise (its ending says why, e.g. "std::bad_alloc"). When the system
    refuses a thread (no memory for its stack), the runs go on on the threads it gave (or on the
    calling thread), with a RuntimeWarning saying so.

    settling=True tracks settling in every run (--settling): settled_step is the step from which the
    run's configuration repeats and period the steps of its cycle (1: nothing changes any more),
    both None for a run that did not settle within its steps, and always None without settling.
    Tracking costs a little on every step and changes nothing else of a run.

    threshold_class=True finds every run's threshold class (--threshold-class): each row gets
    threshold_low and threshold_high, the ends of the thresholds that give that run bit for bit, as
    the texts that read back to them (see orvendale.atlas).

    progress, when given, is called as progress(done, total) on the calling thread each time a
    run ends. Ctrl-C stops the sweep: the runs under way stop after their current step, and
    KeyboardInterrupt is raised with the rows of the runs that finished, in run order, as its
    attribute rows (an exception raised by progress stops the sweep the same way and carries them
    too).

    executor: any concurrent.futures.Executor (ProcessPoolExecutor, ThreadPoolExecutor, mpi4py's
    MPIPoolExecutor, Dask's Client.get_executor(), or a Dask Client itself) runs the sweep instead
    of this process's threads. The plan is checked and counted here (the same errors as without
    an executor), then handed out in tasks of `batch` consecutive runs each, jobs threads per task
    (None: 1). batch=None splits the plan into 4 batches per worker the executor says it has
    (ceil(runs / (4 * workers))), so a task's own cost (a millisecond or more on a cluster) is paid
    once per many runs. The rows are those of the same sweep without an executor, field for field,
    in run order whatever order the tasks end in; progress(done, total) is called here as each
    batch ends. A batch whose worker dies (Dask's KilledWorker) is handed out again, up to 3 times,
    and taken once; an executor that breaks for good (a ProcessPoolExecutor whose process was
    killed) raises with the finished batches' rows as its rows. Ctrl-C (or an exception) cancels the batches not started
    and raises with the rows of the batches that finished as its rows; batches under way in threads
    of this process run to their end unheard. The workers need orvendale importable; a random sweep
    without seeds draws its seed here, so that every batch sets up with the same one.
    """
    if isinstance(thresholds, (str, int, float)):
        thresholds = [thresholds]
    if executor is not None:
        death_ages, seeds, _ = _sweep_values(death_ages, seeds, 1)
        return _executor_sweep(executor, batch, thresholds, death_ages, seeds, steps, jobs, grid, separator, aging,
                               random, progress, design, load_state, settling, threshold_class)
    if batch is not None:
        raise ValueError("batch needs an executor: without one, the runs are taken one at a time by jobs threads")
    death_ages, seeds, jobs = _sweep_values(death_ages, seeds, jobs)
    design_file = None
    if design is not None:
        with open(design, "rb") as table:
            design_file = (table.read(), _os.fspath(design))
    if load_state is None:
        rows, refusal, _ = _core._sweep(list(thresholds), list(death_ages), list(seeds), grid, steps, separator, aging,
                                        random, jobs, progress, design_file, None, settling, threshold_class)
    else:
        with open(load_state, "rb") as stream:
            try:
                rows, refusal, _ = _core._sweep(list(thresholds), list(death_ages), list(seeds), grid, steps, separator,
                                                aging, random, jobs, progress, design_file, stream.fileno(), settling,
                                                threshold_class)
            except ValueError as refused:
                if not str(refused).startswith("line "):
                    raise
                raise ValueError(f"{_os.fspath(load_state)}, {refused}") from None
    if refusal:
        _warnings.warn(refusal, RuntimeWarning, stacklevel=2)
    return rows


def _executor_sweep(executor, batch, thresholds, death_ages, seeds, steps, jobs, grid, separator, aging, random,
                    progress, design, load_state, settling, threshold_class):
    """sweep() on an executor: the plan checked and counted here, its batches run there."""
    if batch is not None:
        batch = _params.integer(batch, "sweep()", "batch")
        if batch < 1:
            raise ValueError("sweep() argument 'batch' must be 1 or more")
    _executor.plain_executor(executor)  # refuses what is no executor before any file is read
    plan = dict(thresholds=list(thresholds), death_ages=list(death_ages),
                seeds=_executor.drawn_seeds(list(seeds), random), grid=grid, steps=steps, separator=separator,
                aging=aging, random=random, jobs=1 if jobs is None else jobs, design=None, state=None,
                settling=settling, threshold_class=threshold_class)
    if design is not None:
        with open(design, "rb") as table:
            plan["design"] = (table.read(), _os.fspath(design))
    state_fd = None
    try:
        if load_state is not None:
            with open(load_state, "rb") as stream:
                plan["state"] = stream.read()
            state_fd = _executor._state_fd(plan["state"])
        try:
            _, _, total = _core._sweep(plan["thresholds"], plan["death_ages"], plan["seeds"], grid, steps, separator,
                                       aging, random, plan["jobs"], None, plan["design"], state_fd, settling,
                                       threshold_class, (1, 0))
        except ValueError as refused:
            if load_state is None or not str(refused).startswith("line "):
                raise
            raise ValueError(f"{_os.fspath(load_state)}, {refused}") from None
    finally:
        if state_fd is not None:
            _os.close(state_fd)
    rows, refusals = _executor.sweep(executor, plan, total, batch, progress)
    if refusals:
        _warnings.warn(refusals[0], RuntimeWarning, stacklevel=3)
    return rows
