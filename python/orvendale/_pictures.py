"""Pictures made on demand from the cells' greys, PNG for notebooks, and snapshots of a model."""

import struct
import zlib

import numpy as np


# The longest side of a picture a notebook is handed: 2048 pixels, a PNG of at most 4 MiB of
# pixels before compression, where the window's picture of the largest grid would be 256 MiB.
SHOWN_SIDE = 2048


def picture_of(shades):
    """The window's picture of a grid whose cells are drawn in the greys shades (uint8 [row,
    column]): every cell a 4 x 4 square, uint8 [4 * rows, 4 * columns], a new array."""
    rows, columns = shades.shape
    return np.ascontiguousarray(np.broadcast_to(shades[:, None, :, None], (rows, 4, columns, 4))).reshape(
        4 * rows, 4 * columns)


def shown_png(shades):
    """The PNG a notebook shows of a grid drawn in shades: every cell a square of 4, 2 or 1
    pixels, the most that keeps both sides within SHOWN_SIDE; None for a grid too large even at 1
    pixel a cell, which a notebook then shows as text."""
    for scale in (4, 2, 1):
        if scale * max(shades.shape) <= SHOWN_SIDE:
            return png_of(shades, scale)
    return None


def png_of(grey, scale=1):
    """An 8-bit grey PNG of the uint8 array grey [row, column], each element a scale x scale square
    of pixels: each line unfiltered, compressed by zlib. The lines are made from grey and
    compressed a band of about 1 MiB at a time, so no picture of the whole size is ever made."""
    rows, columns = grey.shape
    width, height = scale * columns, scale * rows
    band = max(1, (1 << 20) // (scale * (width + 1)))
    compressor = zlib.compressobj(6)
    parts = []
    for first in range(0, rows, band):
        part = grey[first:first + band]
        lines = np.zeros((len(part), scale, width + 1), np.uint8)
        lines[:, :, 1:] = np.repeat(part, scale, axis=1)[:, None, :]
        parts.append(compressor.compress(lines))
    parts.append(compressor.flush())

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


class Snapshot:
    """A model's grid at one step, in arrays of its own that later steps never change.

    Model.snapshot() makes one, Model.frames() one after every few steps. The arrays are indexed
    [row, column], like the model's views, and are the snapshot's own: writable, and shared with
    nothing (pandas.DataFrame(s.state) stays as it was taken).
    """

    __slots__ = ("step_count", "rounding", "potential", "next_potential", "state", "birth_step", "age", "shade")

    def __init__(self, step_count, rounding, potential, next_potential, state, birth_step, age, shade):
        """Made by Model.snapshot() from the model's fields, copied at one moment."""
        self.step_count = step_count
        self.rounding = rounding
        self.potential = potential
        self.next_potential = next_potential
        self.state = state
        self.birth_step = birth_step
        self.age = age
        self.shade = shade

    @property
    def grid(self):
        """The grid as (columns, rows)."""
        rows, columns = self.state.shape
        return columns, rows

    @property
    def developed(self):
        """Whether each cell is developed, bool [row, column]."""
        return self.state != 0

    @property
    def shades(self):
        """The grey each cell is drawn in (the low 8 bits of its shade), uint8 [row, column]."""
        return (self.shade & 0xFF).astype(np.uint8)

    @property
    def picture(self):
        """The window's picture at this step, uint8 [4 * rows, 4 * columns]: each pixel's grey."""
        return picture_of(self.shades)

    def _repr_png_(self):
        """The picture as PNG, for a notebook, bounded as Model._repr_png_ is."""
        return shown_png(self.shades)

    def __repr__(self):
        columns, rows = self.grid
        return f"<orvendale.Snapshot of a {columns} x {rows} grid at step {self.step_count}>"


# Shown, documented and pickled as the package's own.
Snapshot.__module__ = "orvendale"
