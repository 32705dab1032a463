"""Stepping by hand: a loop of run(1) gives what one run of as many steps gives, to the bit.

The step leaves the ages of the quiet blocks it skips owed and the model pays them only when
something reads ages (the age view, a snapshot, the state file), or after every run while an age
view is alive.
"""

import gc

import numpy as np
import pytest

import orvendale

VIEWS = ["potential", "next_potential", "state", "developed", "age", "shade", "birth_step"]

# Each run: the model's settings and its schedule, a list of (steps, changes made before them).
# "read" among the changes takes m.age (and lets it go) before those steps: a partial payment.
# An owed Age shows only on quiet ground (BirthStep 0) while the step count is within the death age
# (past it every such Age is 0), so most runs keep a large death age on a grid the pattern does
# not fill; the others are edges where nothing is owed.
RUNS = {
    "defaults 101 x 101, 80 steps": ((101, 101), {}, [(80, {})]),
    "ragged blocks, random seeds": ((157, 109), {"random": True, "seed": 7, "death_age": "1000"}, [(30, {})]),
    "aging off, then on": ((150, 150), {"death_age": "1000"}, [(20, {}), (15, {"aging": False}), (15, {"aging": True})]),
    "aging on, then off": ((150, 150), {"death_age": "1000"}, [(25, {}), (20, {"aging": False})]),
    "cells fall back, then the death age is raised": ((150, 150), {"death_age": "6"},
                                                      [(20, {}), (15, {"death_age": "1000"})]),
    "ages read midway": ((150, 110), {"death_age": "1000"}, [(13, {}), (1, {"read": True}), (20, {"read": True})]),
    "a new set-up midway": ((60, 60), {"death_age": "10"}, [(25, {}), (10, {"setup": 5})]),
    "bands on two threads": ((520, 520), {"threads": 2}, [(60, {})]),
    "one step": ((101, 101), {}, [(1, {})]),
    "past the stop, every quiet Age 0": ((64, 48), {"death_age": "6"}, [(40, {})]),
    "aging off": ((101, 101), {"aging": False}, [(50, {})]),
    "one cell high": ((50, 1), {"death_age": "4"}, [(20, {})]),
}


def run_schedule(model, schedule, by_hand):
    for steps, changes in schedule:
        for name, value in changes.items():
            if name == "read":
                model.age  # noqa: B018 -- taken and dropped at once
            elif name == "setup":
                model.setup(seed=value)
            else:
                setattr(model, name, value)
        if by_hand:
            for _ in range(steps):
                model.run(1)
        else:
            model.run(steps, past_stop=True)


def expected_ages(model, death_age):
    """With aging on in the last step: every cell's Age from the last aging pass, StepCount - 1."""
    ages = (model.step_count - 1) - model.birth_step
    return np.where(ages > death_age, 0, ages)


@pytest.mark.parametrize("grid,settings,schedule", RUNS.values(), ids=RUNS.keys())
def test_run_one_at_a_time_is_one_run(grid, settings, schedule):
    settings = {"seed": 1, **settings}
    by_hand = orvendale.Model(grid=grid, **settings)
    eager = orvendale.Model(grid=grid, **settings)
    in_one_go = orvendale.Model(grid=grid, **settings)
    # A live age view makes its model pay the ages after every run: the eager stepping of old.
    held = eager.age
    run_schedule(by_hand, schedule, by_hand=True)
    run_schedule(eager, schedule, by_hand=True)
    run_schedule(in_one_go, schedule, by_hand=False)
    # Read before anything else asks the eager model for its ages (which would pay them), and a
    # snapshot of the model stepped by hand before any view of it pays its ages.
    held = held.copy()
    snapshot = by_hand.snapshot()

    for other in (eager, in_one_go):
        assert by_hand.step_count == other.step_count
        assert by_hand.rounding == other.rounding
        for name in VIEWS:
            assert np.array_equal(getattr(by_hand, name), getattr(other, name)), name
        assert np.array_equal(by_hand.series, other.series)
        assert by_hand._state_text() == other._state_text()
    assert np.array_equal(held, by_hand.age)
    for name in VIEWS:
        assert np.array_equal(getattr(snapshot, name), getattr(in_one_go, name)), name
    # The pictures last: the first look at one makes a canvas that the later steps draw on.
    assert np.array_equal(by_hand.picture, in_one_go.picture)

    # Aging on in the last steps: every Age is what the last aging pass gave it.
    if by_hand.aging:
        assert np.array_equal(by_hand.age, expected_ages(by_hand, int(by_hand.death_age)))


@pytest.mark.parametrize("keep", ["the view", "a slice of it", "an array over it", "a view of a view"])
def test_an_age_view_kept_is_exact_after_every_run(keep):
    m = orvendale.Model(grid=(96, 64), death_age="1000", seed=3)
    make = {
        "the view": lambda age: age,
        "a slice of it": lambda age: age[10:50, 20:90],
        "an array over it": np.asarray,
        "a view of a view": lambda age: age.view()[::2, ::3],
    }[keep]
    kept = make(m.age)
    gc.collect()  # only the kept array still holds the age view's owner
    for _ in range(25):
        m.run(1)
        assert np.array_equal(kept, make(expected_ages(m, 1000)))
    # Once the view is gone runs leave ages owed again; a new view shows them paid.
    del kept
    gc.collect()
    m.run(7)
    assert np.array_equal(m.age, expected_ages(m, 1000))


# Changes made before a step while an age view is held past the death age, where most quiet blocks
# rest at Age 0 and a run pays only the blocks whose aging would write something.
AT_REST = {
    "kept at rest": {},
    "the death age raised past the step count": {18: {"death_age": "1000"}},
    "the death age raised within it": {18: {"death_age": "14"}},
    "the death age lowered": {18: {"death_age": "3"}},
    "aging off, then on": {15: {"aging": False}, 20: {"aging": True}},
    "a new set-up": {16: {"setup": 5}},
}


@pytest.mark.parametrize("changes", AT_REST.values(), ids=AT_REST.keys())
def test_an_age_view_kept_past_the_death_age_is_exact_after_every_run(changes):
    # The same steps on a model whose ages are paid once, at the end, as no view asks for them.
    m, unseen = (orvendale.Model(grid=(96, 64), death_age="6", seed=3) for _ in range(2))
    kept = m.age
    for step in range(40):
        for model in (m, unseen):
            for name, value in changes.get(step, {}).items():
                if name == "setup":
                    model.setup(seed=value)
                else:
                    setattr(model, name, value)
            model.run(1, past_stop=True)
        if m.aging:
            assert np.array_equal(kept, expected_ages(m, int(m.death_age))), step
    assert unseen._state_text() == m._state_text()
