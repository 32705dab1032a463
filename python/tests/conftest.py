"""Helpers of the module's tests: the console program of the same build, and readers of its files."""

import json
import os
import signal
import struct
import subprocess
import sys
import zlib
from fractions import Fraction

import numpy as np
import pytest

CLI = os.environ.get("ORVENDALE_CLI", "")


@pytest.fixture
def cli(tmp_path):
    """Runs the console program of this build in tmp_path with the given arguments; its stdout."""
    if not os.access(CLI, os.X_OK):
        pytest.skip("ORVENDALE_CLI does not name the console program")

    def run(*arguments):
        done = subprocess.run([CLI, "--quiet", *map(str, arguments)], cwd=tmp_path, capture_output=True,
                              timeout=300, env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
        assert done.returncode in (0, 1), done.stderr.decode()
        return done.stdout.decode()

    return run


def interrupted_rows(script):
    """Runs the Python script, sends it Ctrl-C (SIGINT) once it prints "running", and returns the
    rows of the JSON it prints then; the process is ended by its id whatever happens."""
    sweeper = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert sweeper.stdout.readline() == "running\n"
        sweeper.send_signal(signal.SIGINT)
        out, _ = sweeper.communicate(timeout=120)
    finally:
        if sweeper.poll() is None:
            sweeper.kill()
            sweeper.wait(timeout=30)
    return json.loads(out)["rows"]


def read_png(path):
    """The pixels of an 8-bit grey PNG file as a uint8 array [row, column]."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, compressed, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 0, 0), "not an 8-bit grey picture"
    raw = zlib.decompress(compressed)
    pixels = np.zeros((height, width), np.uint8)
    previous = np.zeros(width, np.int32)
    for y in range(height):
        start = y * (width + 1)
        kind = raw[start]
        line = np.frombuffer(raw, np.uint8, width, start + 1).astype(np.int32)
        if kind == 0:
            row = line
        elif kind == 2:
            row = (line + previous) & 0xFF
        else:
            # Filters that refer to the pixel on the left are undone pixel by pixel.
            row = np.zeros(width, np.int32)
            for x in range(width):
                left = row[x - 1] if x else 0
                up = previous[x]
                upper_left = previous[x - 1] if x else 0
                if kind == 1:
                    guess = left
                elif kind == 3:
                    guess = (left + up) // 2
                else:
                    p = left + up - upper_left
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                    guess = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                row[x] = (line[x] + guess) & 0xFF
        pixels[y] = row
        previous = row
    return pixels


def read_state(path):
    """A state file's lines, and its cells' fields as arrays [row, column]: state, birth_step, age,
    shade (int) and potential, next_potential (the '%La' texts)."""
    lines = open(path).read().split("\n")
    columns, rows = map(int, lines[1].split()[1:])
    start = lines.index("cells") + 1
    cells = [line.split() for line in lines[start:start + columns * rows]]
    fields = {}
    for index, name in enumerate(["state", "birth_step", "age", "shade"]):
        fields[name] = np.array([int(cell[index]) for cell in cells]).reshape(rows, columns)
    for index, name in ((4, "potential"), (5, "next_potential")):
        fields[name] = np.array([cell[index] for cell in cells], dtype=object).reshape(rows, columns)
    return lines, fields


def state_cells(text):
    """A state file's text (str or bytes) without the lines of the run that made it and without its
    checksum: what two runs that reach one state write alike."""
    if isinstance(text, bytes):
        text = text.decode()
    run = ("threshold ", "separator ", "death-age ", "aging ", "random ", "seed ", "plan ", "crc32 ")
    return [line for line in text.split("\n")[1:] if not line.startswith(run)]


def hex_value(text):
    """The exact value of a C '%La' text, as a Fraction."""
    sign = -1 if text.startswith("-") else 1
    mantissa, exponent = text.lstrip("-")[2:].split("p")
    whole, _, fraction = mantissa.partition(".")
    return sign * Fraction(int(whole + fraction, 16)) * Fraction(2) ** (int(exponent) - 4 * len(fraction))


def longdouble_value(value):
    """The exact value of an np.longdouble (x87 80-bit), as a Fraction, from its bits."""
    raw = np.array(value, np.longdouble).tobytes()
    mantissa = int.from_bytes(raw[:8], "little")
    top = int.from_bytes(raw[8:10], "little")
    sign, exponent = (-1 if top & 0x8000 else 1), top & 0x7FFF
    assert exponent != 0x7FFF, "not a finite value"
    return sign * Fraction(mantissa) * Fraction(2) ** (max(exponent, 1) - 16383 - 63)
