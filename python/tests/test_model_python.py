"""orvendale.Model as a Python library: checks when given, Python's numbers, snapshots, copies,
pictures for notebooks, types and fresh set-ups."""

import ast
import copy
import inspect
import json
import os
import pickle
import subprocess
import sys
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import orvendale
from conftest import longdouble_value, read_png, state_cells

FIELDS = ["potential", "next_potential", "state", "birth_step", "age", "shade"]


def fields_of(source):
    """Every field of a model or a snapshot, as arrays of their own."""
    return {name: np.array(getattr(source, name)) for name in FIELDS}


def same_fields(first, second):
    return all(np.array_equal(first[name], second[name]) for name in FIELDS)


# Point by point: what a wrong argument's TypeError or ValueError says, naming the public call.
WRONG_ARGUMENTS = {
    "threshold None": (lambda: orvendale.Model(threshold=None), TypeError,
                       "Model() argument 'threshold' must be a str or a real number, not NoneType"),
    "threshold a list": (lambda: orvendale.Model(threshold=[0.5]), TypeError,
                         "Model() argument 'threshold' must be a str or a real number, not list"),
    "threshold a bool": (lambda: orvendale.Model(threshold=True), TypeError,
                         "Model() argument 'threshold' must be a str or a real number, not bool"),
    "death age a float": (lambda: orvendale.Model(death_age=80.0), TypeError,
                          "Model() argument 'death_age' must be a str or an int, not float"),
    "aging None": (lambda: orvendale.Model(aging=None), TypeError,
                   "Model() argument 'aging' must be a bool, not NoneType"),
    "random an int": (lambda: orvendale.Model(random=1), TypeError, "Model() argument 'random' must be a bool, not int"),
    "grid a text": (lambda: orvendale.Model(grid="10x10"), TypeError,
                    "Model() argument 'grid' must be a pair (columns, rows) of ints, not str"),
    "grid of floats": (lambda: orvendale.Model(grid=(10.0, 10)), TypeError,
                       "Model() argument 'grid' must be an int, not float"),
    "grid too big": (lambda: orvendale.Model(grid=(4097, 5)), ValueError,
                     "Model() argument 'grid' takes (columns, rows), each from 1 to 4096, not (4097, 5)"),
    "seed negative": (lambda: orvendale.Model(seed=-1), ValueError,
                      "Model() argument 'seed' must be from 0 to 2**32 - 1, not -1"),
    "threads a text": (lambda: orvendale.Model(threads="2"), TypeError,
                       "Model() argument 'threads' must be an int, not str"),
    "separator semicolon": (lambda: orvendale.Model(separator=";"), ValueError,
                            "Model() argument 'separator' must be '.' or ',', not ';'"),
    "assigned threshold None": (lambda: setattr(orvendale.Model(), "threshold", None), TypeError,
                                "Model.threshold must be a str or a real number, not NoneType"),
    "assigned aging None": (lambda: setattr(orvendale.Model(), "aging", None), TypeError,
                            "Model.aging must be a bool, not NoneType"),
    "assigned random None": (lambda: setattr(orvendale.Model(), "random", None), TypeError,
                             "Model.random must be a bool, not NoneType"),
    "update aging an int": (lambda: orvendale.Model().update(aging=1), TypeError,
                            "Model.update() argument 'aging' must be a bool, not int"),
    "run steps a text": (lambda: orvendale.Model().run("3"), TypeError,
                         "Model.run() argument 'steps' must be an int, not str"),
    "setup seed a float": (lambda: orvendale.Model().setup(seed=1.0), TypeError,
                           "Model.setup() argument 'seed' must be an int, not float"),
    "frames every 0": (lambda: orvendale.Model().frames(3, every=0), ValueError,
                       "Model.frames() argument 'every' must be 1 or more"),
    # Refused before the file (no state file here) is read.
    "load_state threshold a list": (lambda: orvendale.Model.load_state(__file__, threshold=[0.5]), TypeError,
                                    "Model.load_state() argument 'threshold' must be a str or a real number, "
                                    "not list"),
}


@pytest.mark.parametrize("call,error,message", WRONG_ARGUMENTS.values(), ids=WRONG_ARGUMENTS.keys())
def test_wrong_arguments_name_the_public_call(call, error, message):
    with pytest.raises(error) as refused:
        call()
    assert type(refused.value) is error
    assert str(refused.value) == message


# Parameters the model would refuse at its next step: refused when given, naming the parameter, the
# value and the separator in force, the model's own message last.
REFUSED = {
    "threshold nan": (dict(threshold=float("nan")), "threshold", "threshold=nan is refused: it is not a number."),
    "threshold infinite": (dict(threshold=float("-inf")), "threshold",
                           "threshold=-inf is refused (separator '.'). Floating point overflow."),
    "Decimal beyond a double": (dict(threshold=Decimal("1e400")), "threshold",
                                "threshold=Decimal('1E+400') is refused (separator '.'). Floating point overflow."),
    # A long value is shortened in the message as the model shortens a long text.
    "Fraction beyond a double": (dict(threshold=Fraction(10) ** 400), "threshold",
                                 "threshold=Fraction(1" + "0" * 110 + "\u2026" + "0" * 116 + ", 1) (414 characters) "
                                 "is refused (separator '.'). Floating point overflow."),
    "comma text under the full stop": (dict(threshold="0,5"), "threshold",
                                       "threshold='0,5' is refused (separator '.'). '0,5' is not a valid floating "
                                       "point value."),
    "full stop text under the comma": (dict(threshold="0.5", separator=","), "threshold",
                                       "threshold='0.5' is refused (separator ','). '0.5' is not a valid floating "
                                       "point value."),
    "death age 0 as a text": (dict(death_age="0"), "death_age",
                              "death_age='0' is refused. Floating point division by zero."),
    "death age of numpy beyond 32 bits": (dict(death_age=np.int64(-2 ** 31 - 1)), "death_age",
                                          "death_age=-2147483649 is refused. '-2147483649' is not a valid integer "
                                          "value."),
}


@pytest.mark.parametrize("settings,parameter,message", REFUSED.values(), ids=REFUSED.keys())
def test_refused_when_given(settings, parameter, message):
    for make in (lambda: orvendale.Model(**settings), lambda: orvendale.Model(grid=(9, 9)).update(**settings)):
        with pytest.raises(orvendale.ModelError) as refused:
            make()
        error = refused.value
        assert str(error) == message
        assert error.parameter == parameter
        assert error.value is settings[parameter]


def test_a_separator_that_would_refuse_the_threshold_text_is_refused():
    m = orvendale.Model(grid=(15, 15), threshold="0,5", separator=",")
    m.run(3)
    with pytest.raises(orvendale.ModelError) as refused:
        m.separator = "."
    assert (refused.value.parameter, refused.value.value) == ("separator", ".")
    assert str(refused.value) == ("separator='.' is refused: threshold='0,5' does not read with it (change both with "
                                  "update(threshold=..., separator=...)). '0,5' is not a valid floating point value.")
    assert (m.threshold, m.separator) == ("0,5", ",")
    # update() changes them together; one refused value there changes nothing at all.
    with pytest.raises(orvendale.ModelError):
        m.update(threshold="0.45", separator=".", death_age=0)
    assert (m.threshold, m.separator, m.death_age) == ("0,5", ",", 80)
    m.update(threshold="0.45", separator=".")
    assert (m.threshold, m.separator) == ("0.45", ".")
    assert m.run(2) == "step limit"


# The numbers a threshold may be, and the double each is taken as.
THRESHOLDS = {
    "float": (0.45, 0.45),
    "int": (0, 0.0),
    "numpy float64": (np.float64(0.45), 0.45),
    "numpy float32, exact": (np.float32(0.45), float(np.float32(0.45))),
    "numpy longdouble, to nearest": (np.longdouble("0.45"), 0.45),
    "numpy int64": (np.int64(-1), -1.0),
    "Decimal, to nearest": (Decimal("0.45"), 0.45),
    "Fraction, to nearest": (Fraction(9, 20), 0.45),
    "Fraction of a third": (Fraction(1, 3), 1 / 3),
}


@pytest.mark.parametrize("value,double", THRESHOLDS.values(), ids=THRESHOLDS.keys())
def test_a_number_is_the_double_it_denotes(value, double):
    m = orvendale.Model(grid=(31, 29), threshold=value, death_age=25)
    assert type(m.threshold) is float and m.threshold == double
    # The same run as the double itself gives, under either separator.
    plain = orvendale.Model(grid=(31, 29), threshold=double, death_age=25, separator=",")
    assert m.run(40, past_stop=True) == plain.run(40, past_stop=True)
    # The cells: the files differ in the threshold's text and separator they record.
    assert state_cells(m._state_text()) == state_cells(plain._state_text())


# Doubles whose shortest Python text is not what the model reads them as, or at the edges of the range.
EXACT = [0.1, 0.45, 1 / 3, 2 / 9, 0.30000000000000004, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
         1 / 9 + 1e-17]


@pytest.mark.parametrize("value", EXACT)
def test_a_float_reaches_the_model_as_exactly_itself(value):
    m = orvendale.Model(grid=(3, 3), threshold=value, separator=",")
    text = m._threshold_text
    # A short text (21 significant digits at most) with the separator in force, which reads in
    # 80 bits as exactly the double, so that no rounding mode can narrow it to another.
    assert len(text.lstrip("-").split("e")[0].replace(",", "").lstrip("0")) <= 22
    assert "." not in text
    assert longdouble_value(np.longdouble(text.replace(",", "."))) == Fraction(value)


def test_a_float_threshold_holds_after_the_rounding_switch():
    # Thresholds just above potentials that the grid holds after the switch to rounding toward zero,
    # where Python's shortest text reads in 80 bits below the double: the model narrows that text
    # toward zero to the double below, under the potential, and develops the cell. The number and
    # its exact text do not.
    m = orvendale.Model(grid=(41, 37), death_age=30)
    m.run(6)
    undeveloped = m.potential[(m.state == 0) & (m.potential > 0)]
    close = [(p, float(np.nextafter(np.float64(p), np.inf))) for p in undeveloped if np.longdouble(float(p)) < p]
    cases = [(p, x) for p, x in close if np.longdouble(repr(x)) < x][:4]
    assert cases
    for potential, value in cases:
        runs = {}
        for kind, threshold in (("number", value), ("exact text", format(Decimal(value), "f")),
                                ("shortest text", repr(value))):
            branch = copy.copy(m)
            branch.threshold = threshold
            branch.run(1)
            runs[kind] = state_cells(branch._state_text())
        assert runs["number"] == runs["exact text"] != runs["shortest text"], (potential, value)


@pytest.mark.parametrize("value", [0.1, 2 / 9])
def test_a_float_and_its_exact_text_run_alike(value):
    # The exact decimal text of the double is what the model reads exactly; the float must run as
    # it does, bit for bit, before and after the rounding mode switches.
    exact = format(Decimal(value), "f")
    with_number = orvendale.Model(grid=(41, 37), threshold=value, death_age=30, random=True, seed=5)
    with_text = orvendale.Model(grid=(41, 37), threshold=exact, death_age=30, random=True, seed=5)
    for _ in range(3):
        assert with_number.run(25, past_stop=True) == with_text.run(25, past_stop=True)
        assert state_cells(with_number._state_text()) == state_cells(with_text._state_text())
    assert np.array_equal(with_number.series, with_text.series)


def test_numbers_of_numpy_wherever_an_int_goes(tmp_path):
    m = orvendale.Model(grid=(np.int64(21), np.int16(17)), death_age=np.int32(12), seed=np.uint32(3),
                        threads=np.int8(2), random=np.bool_(True))
    assert m.grid == (21, 17) and m.death_age == 12 and m.threads == 2 and m.random is True
    assert m.run(np.int64(5)) == "step limit" and m.step_count == 5
    assert m.run() == "automatic stop" and m.step_count == 12
    m.setup(seed=np.uint64(9))
    assert m.seed == 9
    assert [frame.step_count for frame in m.frames(np.int16(4), every=np.int64(2))] == [0, 2, 4]


def test_the_default_separator_is_a_full_stop():
    m = orvendale.Model(threshold=0.5)
    assert m.separator == "." and m.death_age == 80
    m.separator = ","
    assert m.run() == "automatic stop"
    m = orvendale.Model(threshold="0.35")
    assert m.run(10) == "step limit"


def run_to(settings, steps):
    m = orvendale.Model(**settings)
    m.run(steps, past_stop=True)
    return m


SNAPSHOT_RUN = dict(grid=(33, 27), threshold="0.3", death_age=12, random=True, seed=4)


def test_a_snapshot_never_changes_and_is_the_grid_at_its_step():
    m = orvendale.Model(**SNAPSHOT_RUN)
    m.run(9)
    s = m.snapshot()
    taken = fields_of(s)
    m.run(20, past_stop=True)
    assert same_fields(fields_of(s), taken)
    assert not np.array_equal(s.state, m.state)
    assert s.step_count == 9 and s.rounding == "toward-zero" and s.grid == (33, 27)
    again = run_to(SNAPSHOT_RUN, 9)
    assert same_fields(taken, fields_of(again))
    assert np.array_equal(s.picture, again.picture) and np.array_equal(s.shades, again.shades)
    assert np.array_equal(s.developed, again.developed)
    assert s.potential.dtype == np.longdouble and s.state.dtype == np.int32
    # The arrays are the snapshot's own: writable, and writing touches nothing else.
    s.state[0, 0] = 7
    assert m.state[0, 0] != 7 or again.state[0, 0] != 7


# (steps, every, past_stop, death age): the step counts of the frames.
FRAMES = {
    "every step": (5, 1, False, 80, [0, 1, 2, 3, 4, 5]),
    "every third, the rest at the end": (10, 3, False, 80, [0, 3, 6, 9, 10]),
    "ends at the automatic stop": (20, 4, False, 10, [0, 4, 8, 10]),
    "past the stop": (12, 4, True, 10, [0, 4, 8, 12]),
    "no steps": (0, 5, False, 80, [0]),
}


@pytest.mark.parametrize("steps,every,past_stop,death_age,counts", FRAMES.values(), ids=FRAMES.keys())
def test_frames_are_snapshots_along_the_run(steps, every, past_stop, death_age, counts):
    settings = dict(SNAPSHOT_RUN, death_age=death_age)
    m = orvendale.Model(**settings)
    frames = list(m.frames(steps, every=every, past_stop=past_stop))
    assert [frame.step_count for frame in frames] == counts
    for frame in frames:
        assert same_fields(fields_of(frame), fields_of(run_to(settings, frame.step_count)))


def test_pictures_are_new_arrays_of_the_grid_now():
    # Appending the picture at every step keeps every step's picture.
    m = orvendale.Model(grid=(25, 25))
    pictures = []
    for _ in range(8):
        m.run(1)
        pictures.append(m.picture)
    assert len({picture.tobytes() for picture in pictures}) == 8
    assert np.array_equal(pictures[-1], m.picture)
    shades = m.shades
    assert shades.dtype == np.uint8 and shades.shape == (25, 25)
    assert np.array_equal(shades, m.shade & 0xFF)
    assert np.array_equal(m.picture, np.kron(shades, np.ones((4, 4), np.uint8)))


@pytest.mark.parametrize("source", ["model", "snapshot"])
def test_repr_png_decodes_to_the_picture(tmp_path, source):
    m = orvendale.Model(grid=(23, 19), threshold="0.2", death_age=9, random=True, seed=2)
    m.run(14, past_stop=True)
    shown = m if source == "model" else m.snapshot()
    path = tmp_path / "shown.png"
    path.write_bytes(shown._repr_png_())
    assert np.array_equal(read_png(path), m.picture)


# Reading the picture of a 1024 x 1024 grid (16 MB) keeps nothing: the model has no canvas of 64 MB
# after it. The resident size is read in a process of its own.
PICTURE_MEMORY = """
import json, gc
import orvendale

def resident():
    return int(open("/proc/self/statm").read().split()[1]) * 4096

m = orvendale.Model(grid=(1024, 1024), threshold=-1, death_age=100000, series=False)
m.run(2)
before = resident()
for _ in range(3):
    picture = m.picture
    png = m._repr_png_()
    del picture, png
    gc.collect()
print(json.dumps({"grown": resident() - before}))
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizers keep freed memory")
def test_a_picture_leaves_no_canvas_behind():
    done = subprocess.run([sys.executable, "-c", PICTURE_MEMORY], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    grown = json.loads(done.stdout)["grown"]
    assert grown < 24 << 20, grown


# Copies made each way, from models in different conditions; each must go on as the original.
COPIES = {
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
    **{f"pickle protocol {protocol}": (lambda protocol: lambda m: pickle.loads(pickle.dumps(m, protocol)))(protocol)
       for protocol in (2, pickle.HIGHEST_PROTOCOL)},
}
ORIGINALS = {
    "defaults mid-run": (dict(), 7),
    "random odd grid, a number threshold, comma": (dict(grid=(37, 23), threshold=0.3, death_age="0x14",
                                                        separator=",", random=True, seed=8), 33),
    "aging off, no series, threads": (dict(grid=(30, 31), threshold="0.25", death_age=15, aging=False, series=False,
                                           threads=2), 40),
    "at step 0": (dict(grid=(9, 11)), 0),
}


@pytest.mark.parametrize("make_copy", COPIES.values(), ids=COPIES.keys())
@pytest.mark.parametrize("settings,steps", ORIGINALS.values(), ids=ORIGINALS.keys())
def test_a_copy_goes_on_as_the_original(make_copy, settings, steps):
    original = run_to(settings, steps)
    before = original._state_text()
    copied = make_copy(original)
    assert type(copied) is orvendale.Model and copied is not original
    assert repr(copied) == repr(original)
    assert copied._state_text() == before and copied.rounding == original.rounding
    # Independent: the copy's steps leave the original as it was.
    copied.run(30, past_stop=True)
    assert original._state_text() == before
    # And it ran as the original does, and as a model never copied does.
    original.run(30, past_stop=True)
    straight = run_to(settings, steps + 30)
    assert copied._state_text() == original._state_text() == straight._state_text()
    if settings.get("series", True):
        assert np.array_equal(copied.series, straight.series)
    else:
        assert copied.series is None


def test_a_never_made_model_cannot_be_copied():
    with pytest.raises(ValueError, match="never made"):
        copy.copy(orvendale.Model.__new__(orvendale.Model))


@pytest.mark.parametrize("name", ["treshold", "deathage", "Threshold", "picture_", "steps"])
def test_a_misspelt_attribute_raises(name):
    m = orvendale.Model(grid=(5, 5))
    with pytest.raises(AttributeError):
        setattr(m, name, "0.2")
    with pytest.raises(AttributeError):
        setattr(m.snapshot(), name, 1)
    assert not hasattr(m, "__dict__")


@pytest.mark.parametrize("settings", [
    dict(threshold=0.1, death_age=30),
    dict(threshold=Fraction(1, 3), separator=",", death_age="$50"),
    dict(threshold=np.float32(0.2), death_age=np.int64(7), random=True, seed=3),
], ids=["float", "Fraction and a hexadecimal text", "numpy"])
def test_repr_makes_the_same_model_from_numbers(settings):
    m = orvendale.Model(grid=(13, 11), **settings)
    again = eval(repr(m), {"orvendale": orvendale})
    assert repr(again) == repr(m)
    assert again.run(20, past_stop=True) == m.run(20, past_stop=True)
    assert again._state_text() == m._state_text()


def test_dir_of_the_package_is_its_public_names():
    assert dir(orvendale) == sorted(orvendale.__all__)
    assert set(orvendale.__all__) == {
        "Model", "ModelError", "Snapshot", "ThresholdClass", "atlas", "frames_to_xarray", "read_summary",
        "series_to_xarray", "summarize", "sweep", "to_xarray", "__version__"}


def stub():
    """The package's stub, parsed: {class or function name: its node}."""
    path = os.path.join(os.path.dirname(orvendale.__file__), "__init__.pyi")
    return {node.name: node for node in ast.parse(open(path).read()).body
            if isinstance(node, (ast.ClassDef, ast.FunctionDef))}


def public(names):
    return {name for name in names if not name.startswith("_") or name == "_repr_png_"}


def test_the_stub_and_py_typed_sit_beside_the_module():
    folder = os.path.dirname(orvendale.__file__)
    assert os.path.isfile(os.path.join(folder, "py.typed"))
    nodes = stub()
    assert set(nodes) >= {"Model", "Snapshot", "ModelError", "sweep"}


@pytest.mark.parametrize("name", ["Model", "Snapshot"])
def test_the_stub_names_every_public_attribute_with_its_parameters(name):
    cls = getattr(orvendale, name)
    declared = {}
    for node in stub()[name].body:
        if isinstance(node, ast.FunctionDef):
            declared.setdefault(node.name, node)
        elif isinstance(node, ast.AnnAssign):
            declared[node.target.id] = node
    assert public(declared) == public(dir(cls)) - {"__init__"} | ({"__init__"} & public(declared))
    for attribute, node in declared.items():
        value = inspect.getattr_static(cls, attribute)
        if isinstance(node, ast.FunctionDef) and not isinstance(value, property) and not any(
                isinstance(d, ast.Attribute) for d in node.decorator_list):
            arguments = node.args
            stubbed = [a.arg for a in arguments.posonlyargs + arguments.args + arguments.kwonlyargs]
            actual = list(inspect.signature(getattr(cls, attribute)).parameters)
            if isinstance(value, classmethod):
                stubbed = stubbed[1:]
            assert stubbed == actual, attribute


def test_every_public_callable_has_a_signature():
    callables = [orvendale.Model, orvendale.sweep, orvendale.atlas, orvendale.Snapshot]
    callables += [getattr(orvendale.Model, name) for name in public(dir(orvendale.Model))
                  if callable(getattr(orvendale.Model, name)) and not isinstance(
                      inspect.getattr_static(orvendale.Model, name), property)]
    for item in callables:
        inspect.signature(item)
    assert list(inspect.signature(orvendale.Model).parameters) == [
        "grid", "threshold", "death_age", "separator", "aging", "random", "seed", "series", "threads",
        "track_settling", "track_threshold_class"]


# Odd sides 2k + 1 with k odd put the centre seed one cell off after steps (the set-up rounds toward
# zero then); even k and even sides do not.
REPLICATE_GRIDS = {"7 x 7": ((7, 7), True), "11 x 9": ((11, 9), True), "103 x 101": ((103, 101), True),
                   "9 x 13": ((9, 13), False), "20 x 18": ((20, 18), False)}


@pytest.mark.parametrize("grid,moves", REPLICATE_GRIDS.values(), ids=REPLICATE_GRIDS.keys())
def test_a_fresh_set_up_is_a_new_models(grid, moves):
    settings = dict(grid=grid, threshold=0.3, death_age=9)
    new = orvendale.Model(**settings, seed=5)
    m = orvendale.Model(**settings, seed=1)
    m.run(12, past_stop=True)
    # The plain set-up: as the window's, the centre where the steps' rounding puts it.
    m.setup(seed=5)
    centre = np.argwhere(m.potential == 1).tolist()
    assert (centre != np.argwhere(new.potential == 1).tolist()) == moves
    m.run(12, past_stop=True)
    for fresh in ("setup", "replicate"):
        if fresh == "setup":
            m.setup(seed=5, fresh=True)
            copy_ = m
        else:
            copy_ = m.replicate(5)
        assert copy_.rounding == "to-nearest" and copy_.step_count == 0
        assert copy_._state_text() == new._state_text()
        straight = orvendale.Model(**settings, seed=5)
        assert copy_.run(25, past_stop=True) == straight.run(25, past_stop=True)
        assert copy_._state_text() == straight._state_text()
        assert np.array_equal(copy_.series, straight.series)


def test_replicates_of_random_set_ups_are_the_sweeps_runs():
    m = orvendale.Model(grid=(41, 33), threshold="0.35", death_age=20, random=True, seed=2)
    m.run(30, past_stop=True)
    for seed in (3, 4):
        replicate = m.replicate(seed)
        assert repr(replicate) == repr(orvendale.Model(grid=(41, 33), threshold="0.35", death_age=20, random=True,
                                                       seed=seed))
        m.setup(seed=seed, fresh=True)
        assert m._state_text() == replicate._state_text()


def test_the_guide_example_runs_as_printed(tmp_path, monkeypatch):
    page = open(os.path.join(os.path.dirname(__file__), "..", "..", "docs", "guide", "python.md")).read()
    start = page.index("```python run\n") + len("```python run\n")
    example = page[start:page.index("```", start)]
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(example, "docs/guide/python.md", "exec"), names)
    # The frames' pictures at steps 80, 90, ..., 120, kept without their snapshots.
    again = orvendale.Model()
    again.run(80)
    pictures = [again.picture]
    for _ in range(4):
        again.run(10)
        pictures.append(again.picture)
    assert len(names["pictures"]) == 5
    assert all(np.array_equal(kept, picture) for kept, picture in zip(names["pictures"], pictures))
    assert names["s"].step_count == 80 and names["s"].developed.sum() == 4365
    assert sorted(os.listdir(tmp_path)) == ["run.gif", "s.state"]
