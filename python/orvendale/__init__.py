"""The Orvendale cell-development model from Python.

A grid of cells on a torus: every cell carries an 80-bit potential; developed cells raise the
potential of their neighbours, and a cell develops when its potential rises above the threshold.
This is the window's model itself (the same C++ code, bit for bit), with many steps per call and
the grid as numpy arrays without copies::

    import orvendale
    m = orvendale.Model(grid=(101, 101), threshold="0,5", death_age="80", separator=",")
    m.run(80)                 # -> "automatic stop"
    m.developed.sum()         # the developed cells
    m.picture                 # the window's picture, uint8 [4 * rows, 4 * columns]

Arrays are indexed [row, column]. Errors in the parameters raise ModelError with the window's
message. sweep() runs many models on C++ threads and returns the console program's summary rows.
"""

import os as _os
import warnings as _warnings

from . import _core, _files
from ._core import ModelError, __version__

__all__ = ["Model", "ModelError", "sweep", "__version__"]

class Model(_core.Model):
    """The model of one grid: the window's model without the window.

    grid=(C, R) is columns then rows, as the console program's --grid CxR; the arrays are
    indexed [row, column] (the model's own Cells[j][i] is column first). threshold and
    death_age are texts read at every step as the window reads its boxes (numbers are written
    as Python writes them, with separator for the full stop). aging and random are the window's
    check boxes; seed fixes the set-up's generator (None draws one). series=True keeps the counts
    of every step (Model.series); the step counts as it goes, so it costs little (the README's
    performance figures measure it).

    Array properties (potential, state, developed, age, shade, birth_step, next_potential,
    picture) are read-only views into the model's memory: they follow later steps and keep the
    model alive while they exist.
    """

    def __init__(self, grid=(101, 101), threshold="0,5", death_age="80", separator=",", aging=True,
                 random=False, seed=None, series=True, threads=1):
        """Makes the grid and its cells and runs the first set-up, as the window does when it opens.

        threads: the threads a step may split the rows of a big grid (512 x 512 cells and more)
        over, bit for bit the step of one thread; 1 (the default) steps on the calling thread.
        """
        super().__init__(grid, threshold, death_age, separator, aging, random, seed, series, threads, None)

    def __repr__(self):
        """The call that makes a model of these settings, and the step count as a comment after it.

        The seed is named only when the set-up is random, as nothing else reads it.
        """
        if not self._made:
            return "<orvendale.Model, never made: its __init__ did not run>"
        columns, rows = self.grid
        settings = [f"grid=({columns}, {rows})", f"threshold={self.threshold!r}", f"death_age={self.death_age!r}",
                    f"separator={self.separator!r}", f"aging={self.aging}", f"random={self.random}"]
        if self.random:
            settings.append(f"seed={self.seed}")
        if not self.records_series:
            settings.append("series=False")
        if self.threads != 1:
            settings.append(f"threads={self.threads}")
        return f"orvendale.Model({', '.join(settings)})  # at step {self.step_count}"

    def save_state(self, path):
        """Write the model's whole state to the state file path, as orvendale-cli --save-state does.

        The file records the model's threshold, death_age, separator and aging, and its random
        box with the seed of its set-up when that was random; load_state takes them back.

        The console program loads it with --load-state and runs on bit for bit; the file is
        written whole (a temporary file renamed into place) or not at all.
        """
        _files.write_whole(path, self._state_text())

    @classmethod
    def load_state(cls, path, threshold=None, death_age=None, separator=None, aging=None, random=None,
                   seed=None, series=True, threads=1):
        """A model with the state in the file path (from save_state or orvendale-cli --save-state).

        The grid comes from the file, and so do the parameters of the run that made it (a file
        of version 3): threshold, death_age, separator, aging, and random and seed of the set-up
        the cells come from. A keyword argument given overrides the file's value; a threshold
        taken from the file is written with the separator in force. A file of version 1 or 2
        records no run: what is not given is as for Model(). A file this program would
        not have written raises ValueError naming the file and the line, as soon as its first line
        or its grid tells: the file is read as the console program reads it, a piece at a time,
        never more than a state of the largest grid can hold.
        """
        with open(path, "rb") as stream:
            model = cls.__new__(cls)
            try:
                _core.Model.__init__(model, (1, 1), threshold, death_age, separator, aging, random, seed, series,
                                     threads, stream.fileno())
            except ValueError as refused:
                if isinstance(refused, ModelError) or not str(refused).startswith("line "):
                    raise
                raise ValueError(f"{_os.fspath(path)}, {refused}") from None
            except OSError as failed:
                # "cannot read: <reason>" from the reader, with the file's name.
                raise OSError(str(failed).replace("cannot read:", f"cannot read {_os.fspath(path)}:", 1)) from None
        return model


def sweep(thresholds=("0,5",), death_ages=("80",), seeds=None, steps=None, jobs=None, grid=(101, 101),
          separator=",", aging=True, random=False):
    """Run a model for every combination of the values, on C++ threads, and return their summary.

    The runs are numbered from 1, thresholds outermost, then death ages, then seeds, as
    orvendale-cli numbers them; each is set up afresh with its seed. steps=None runs each to the
    model's automatic stop; steps=N runs exactly N steps, past the stop (--steps N). jobs is the
    number of threads (None: one per core). seeds=None: one seed drawn for every run when random
    is on, none otherwise.

    Returns a list of dicts, one per run, with the keys of the console program's summary: run,
    threshold, threshold_value, death_age, aging, random, seed, columns, rows, steps, ending,
    developed, filled_step, born, died, start_step, start_state_sha256 (None: every run starts from
    a set-up). Numbers are int or float, empty fields None. A run the
    model refuses is a row whose ending is the window's message; it raises nothing, and nor does
    a run that fails otherwise (its ending says why, e.g. "std::bad_alloc"). When the system
    refuses a thread (no memory for its stack), the runs go on on the threads it gave (or on the
    calling thread), with a RuntimeWarning saying so.
    """
    if isinstance(thresholds, (str, int, float)):
        thresholds = [thresholds]
    if isinstance(death_ages, (str, int)):
        death_ages = [death_ages]
    if seeds is None or isinstance(seeds, int):
        seeds = [seeds]
    rows, refusal = _core._sweep(list(thresholds), list(death_ages), list(seeds), grid, steps, separator, aging,
                                 random, jobs)
    if refusal:
        _warnings.warn(refusal, RuntimeWarning, stacklevel=2)
    return rows
