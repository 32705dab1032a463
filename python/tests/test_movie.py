"""Model.movie(): the console program's GIF movie from Python, decoded by Pillow."""

import numpy as np
import pytest
from PIL import Image, ImageSequence

import orvendale

from conftest import read_png


def decoded(path):
    """The frames of a GIF file as composed by a viewer, uint8 [row, column] each, and its info."""
    with Image.open(path) as gif:
        info = dict(gif.info)
        return [np.asarray(frame.convert("L")) for frame in ImageSequence.Iterator(gif)], info


@pytest.mark.parametrize("grid, steps, every, scale, past_stop, random", [
    ((23, 17), 12, 1, 4, False, False),
    ((23, 17), 12, 5, 1, False, True),
    ((9, 30), 30, 7, 3, False, True),
    ((12, 12), 100, 9, 2, False, False),      # the automatic stop at 80 ends it
    ((12, 12), 100, 9, 2, True, False),
])
def test_frames_are_the_pictures(tmp_path, grid, steps, every, scale, past_stop, random):
    """One frame now and one after every `every` steps (and the last), each the picture at the scale."""
    m = orvendale.Model(grid=grid, random=random, seed=4)
    twin = orvendale.Model(grid=grid, random=random, seed=4)
    count = m.movie(tmp_path / "m.gif", steps, every=every, scale=scale, past_stop=past_stop)
    frames, info = decoded(tmp_path / "m.gif")
    wanted = [np.kron(s.shade.astype(np.uint8), np.ones((scale, scale), np.uint8))
              for s in twin.frames(steps, every=every, past_stop=past_stop)]
    assert count == len(frames) == len(wanted)
    for n, (got, want) in enumerate(zip(frames, wanted)):
        assert np.array_equal(got, want), f"frame {n}"
    assert m.step_count == twin.step_count
    comment = info["comment"].decode()
    assert comment.startswith(f"Software: orvendale (Python) {orvendale.__version__}\n")
    assert f"Grid: {grid[0]}x{grid[1]}\n" in comment and f"Every: {every} steps\n" in comment
    assert info["duration"] == 100 and info["loop"] == 0


def test_the_same_frames_as_the_console_program(cli, tmp_path):
    """The movie of a model equals the console program's PNG frames of the same run."""
    cli("--separator", ".", "--grid", "20x14", "--steps", "10", "--every", "3", "--frames", "f")
    m = orvendale.Model(grid=(20, 14))
    m.movie(tmp_path / "m.gif", 10, every=3, fps=25)
    frames, info = decoded(tmp_path / "m.gif")
    pngs = sorted((tmp_path / "f").glob("frame_*.png"))
    assert len(frames) == len(pngs) == 5
    for got, png in zip(frames, pngs):
        assert np.array_equal(got, read_png(png))
    assert info["duration"] == 40


@pytest.mark.parametrize("arguments, error, message", [
    (dict(steps=-1), ValueError, "Model.movie() argument 'steps' must not be negative"),
    (dict(steps=3, every=0), ValueError, "Model.movie() argument 'every' must be 1 or more"),
    (dict(steps=3, scale=0), ValueError, "Model.movie() argument 'scale' must be from 1 to 4, not 0"),
    (dict(steps=3, scale=5), ValueError, "Model.movie() argument 'scale' must be from 1 to 4, not 5"),
    (dict(steps=3, fps=0), ValueError, "Model.movie() argument 'fps' must be from 1 to 50, not 0"),
    (dict(steps=3, fps=51), ValueError, "Model.movie() argument 'fps' must be from 1 to 50, not 51"),
    (dict(steps=3.0), TypeError, "Model.movie() argument 'steps' must be an int, not float"),
])
def test_refusals(tmp_path, arguments, error, message):
    """A refused argument raises before any step runs or any file is made."""
    m = orvendale.Model(grid=(5, 5))
    with pytest.raises(error) as raised:
        m.movie(tmp_path / "m.gif", **arguments)
    assert str(raised.value) == message
    assert m.step_count == 0 and list(tmp_path.iterdir()) == []


def test_an_unwritable_path_leaves_nothing(tmp_path):
    """A folder that does not exist is refused by the file system, after the steps."""
    m = orvendale.Model(grid=(5, 5))
    with pytest.raises(FileNotFoundError):
        m.movie(tmp_path / "none" / "m.gif", 2)
    assert list(tmp_path.iterdir()) == []
