"""Every malformed call of the Octave error tests (tests/octave/test_*_errors.m)
raises coupled_smo.Error with the identifier and the message Octave gives
("<plugin>: argument K (name) ..."), before any work, leaving every argument
as it was. Where Python differs on purpose: integer, boolean and single
arrays convert to float64 exactly and are accepted, vectors given 1-D are
columns, and a row must be written as a 2-D row."""

import copy
import warnings

import numpy as np
import pytest
import scipy.sparse

import coupled_smo
from conftest import assert_same_bits, gram_problem

P, S2 = gram_problem()
F = lambda *v: np.array(v, dtype=float)  # a 1-D vector: a column
ROW = lambda *v: np.array([v], dtype=float)  # a 1 x k row
OBJECT = np.array([{}], dtype=object)


def coupled_gradient_args():
    primary = np.arange(1.0, 17).reshape(4, 1, 4, order="F")
    secondary = np.arange(16.0, 0, -1).reshape(4, 1, 4, order="F")
    return [primary, secondary, F(1, 2, 1, np.nan, 0, 99), F(1, 1, 2), F(np.nan, -7, 1),
            F(1, 0, -1, 0.5, 2, 0), F(3, 1, 4, 1, 5, 9), [], [], 2.0, 2.0, 1.0, 4.0]


def grouped_gradient_args():
    return [P, F(1, 2, 1, 2), F(1, 1, 1, 1), F(1, 1, 1, 1), F(0.5, 0.5, 0.5, 0.5),
            F(1, -1, 0.5, -0.5), [], [], 1.0, 2.0, 1.0]


def coupled_optimizer_args():
    sample_index, block_label, component_index = F(1, 2, 1, np.nan, 0, 99), F(1, 1, 1), F(np.nan, -7, 1)
    alpha = np.full(6, 0.5)
    gradient = coupled_smo.coupled_gradient(P, S2, sample_index, block_label, component_index,
                                            alpha, F(1, -1, 0.5, -0.5, 2, 0), [], [], 1.0, 2.0,
                                            1.0, 2.0)
    return [P, S2, F(1, 2, 3, 1, 2, 3), sample_index, block_label, component_index, alpha,
            gradient, np.zeros(6), np.ones(6), 1.0, 2.0, 1.0, 2.0, 1e6, 1e-9, 1.0]


def grouped_optimizer_args():
    return [P, F(1, 2, 1, 2), F(1, 1, 1, 1), F(1, 1, 1, 1), np.full(4, 0.5),
            F(1, -1, 0.5, -0.5), np.zeros(4), np.ones(4), 1.0, 2.0, 1.0, 1e6, 1e-9, 1.0]


ARGS = {"coupled_gradient": coupled_gradient_args, "grouped_gradient": grouped_gradient_args,
        "coupled_optimizer": coupled_optimizer_args, "grouped_optimizer": grouped_optimizer_args}

# A row: (reason, the argument the message names or None, edits, what the
# message must say). Edits map a position (from 1, as in the call) to the
# value put there; "count" keeps only that many inputs; "extra" appends
# inputs after the last place.
P1, S1 = np.arange(1.0, 17).reshape(4, 1, 4, order="F"), np.arange(16.0, 0, -1).reshape(4, 1, 4, order="F")

COUPLED_GRADIENT = [
    ("tooFewInputs", None, {"count": 12}, ["12 inputs given; it needs 13"]),
    ("notRealDouble", 2, {2: scipy.sparse.csc_matrix(S1.reshape(4, 4, order="F"))},
     ["is a sparse double array"]),
    ("notRealDouble", 3, {3: np.array([1, 2, 1, 2**53 + 1, 1, 1], dtype=np.int64)}, ["is an int64 array"]),
    ("notRealDouble", 6, {6: F(1, 0, -1, 0.5, 2, 0) + 0j}, ["is a complex double array"]),
    ("notRealDouble", 10, {10: "2"}, ["is a char array"]),
    ("notRealDouble", 13, {13: OBJECT}, ["is an object array"]),
    ("emptyScalar", 11, {11: []}, []),
    ("emptyScalar", 12, {12: np.zeros(0)}, []),
    ("emptyScalar", 13, {13: []}, []),
    ("notANumber", 11, {11: np.nan}, []),
    ("notANumber", 12, {12: np.nan}, []),
    ("notANumber", 13, {13: np.nan}, []),
    ("notFinite", 11, {11: -np.inf}, []),
    ("notFinite", 12, {12: np.inf}, []),
    ("outOfRange", 11, {11: 0.0}, []),
    ("outOfRange", 11, {11: -0.5}, []),
    ("outOfRange", 11, {11: 2.0**31}, []),
    ("outOfRange", 12, {12: -1.0}, []),
    ("outOfRange", 12, {12: -(2.0**40)}, []),
    ("zeroGamma", 13, {13: 0.0}, []),
    ("zeroGamma", 13, {13: -0.0}, []),
    ("layoutTooLarge", None, {11: 2.0**16, 12: 2.0**15}, []),
    ("layoutTooLarge", None, {11: 2.0**15, 12: 2.0**15 - 1, 10: F(1, 1)}, []),
    ("tooManyRows", 3, {3: np.zeros((2**31, 0))}, []),
    ("tooShort", 3, {3: np.zeros((6, 0))}, []),
    ("tooShort", 4, {4: F(1, 1)}, []),
    ("tooShort", 5, {5: F(1, 1)}, []),
    ("tooShort", 6, {6: F(1, 0, -1, 0.5, 2)}, []),
    ("tooShort", 7, {7: F(3, 1, 4, 1, 5)}, []),
    ("tooShort", 7, {7: 1.0}, ["has 1 element; it needs at least 6 (n_vars)"]),
    ("badSampleIndex", 3, {3: F(1, 3, 1, 1, 1, 1)}, []),
    ("badSampleIndex", 3, {3: F(0, 2, 1, 1, 1, 1)}, []),
    ("badSampleIndex", 3, {3: F(1, 2, np.nan, 1, 1, 1)}, []),
    ("badBlockLabel", 4, {4: F(1, np.nan, 2)}, []),
    ("badBlockLabel", 4, {4: F(1, 1, -np.inf)}, []),
    ("badBlockLabel", 4, {4: F(-(2.0**31) - 1, 1, 2)}, []),
    ("badComponentIndex", 5, {5: F(np.nan, -7, 0)}, []),
    ("badComponentIndex", 5, {5: F(np.nan, -7, 2)}, []),
    ("badComponentIndex", 5, {12: 0.0, 1: P1[:2, :, :2], 2: S1[:2, :, :2]}, []),
    ("badTensorSize", 1, {1: ROW(*P1.ravel(order="F")[:15])}, ["is 1x15; it needs 4x1x4 or 4x4"]),
    ("badTensorSize", 2, {2: ROW(*S1.ravel(order="F")[:15])}, ["is 1x15;"]),
    ("badTensorSize", 1, {1: P1.ravel(order="F")}, ["is 16x1;"]),
    ("badTensorSize", 2, {2: np.concatenate([S1, S1], axis=1)}, ["is 4x2x4;"]),
    ("badTensorSize", 1, {1: P1.reshape(4, 4, order="F"), 10: F(1, 1)},
     ["is 4x4; it needs 4x2x4 or 4x8"]),
    ("badTensorSize", 2, {2: np.stack([S1.reshape(4, 4, order="F"), np.eye(4)], axis=2),
                          10: F(1, 1), 1: np.concatenate([P1, P1], axis=1)},
     ["is 4x4x2;", "permute(cat(3, K1, ..., KN), [1 3 2])"]),
    ("badTensorSize", 1, {10: np.zeros(0)}, ["is 4x1x4; it needs to be empty"]),
    ("badTensorSize", 1, {10: np.zeros((1, 0))}, ["empty"]),
    ("badTensorSize", 1, {10: np.zeros((2**31, 0))}, ["empty"]),
    ("notColumn", 3, {3: ROW(1, 2, 1, np.nan, 0, 99)}, ["is 1x6; it needs a single column, 6x1"]),
    ("notColumn", 10, {10: ROW(2, 1)}, ["is 1x2; it needs a single column, 2x1"]),
    ("notScalar", 11, {11: ROW(2, 2)}, ["is 1x2; it needs a scalar (1 element)"]),
    ("notScalar", 12, {12: F(1, 1)}, ["is 2x1;"]),
    ("notScalar", 13, {13: ROW(4, 4)}, ["is 1x2;"]),
]

GROUPED_GRADIENT = [
    ("tooFewInputs", None, {"count": 10}, ["10 inputs given; it needs 11"]),
    ("notRealDouble", 1, {1: P + 0j}, ["is a complex double array"]),
    ("notRealDouble", 2, {2: OBJECT}, ["is an object array"]),
    ("notRealDouble", 5, {5: scipy.sparse.csr_matrix(np.ones((4, 1)))}, ["is a sparse double array"]),
    ("notRealDouble", 10, {10: "2"}, ["argument 10 (B) is a char array; it needs a real number (a double, logical or integer scalar)"]),
    ("notRealDouble", 9, {9: np.array([1], dtype=np.complex64)}, ["is a complex64 array"]),
    ("emptyScalar", 10, {10: []}, []),
    ("emptyScalar", 11, {11: np.zeros((1, 0))}, []),
    ("notANumber", 10, {10: np.nan}, []),
    ("notFinite", 11, {11: np.inf}, []),
    ("outOfRange", 10, {10: 0.9}, []),
    ("outOfRange", 11, {11: 2.0**31}, []),
    ("layoutTooLarge", None, {10: 2.0**16, 11: 2.0**15}, []),
    ("tooManyRows", 2, {2: np.zeros((2**31, 0))}, []),
    ("tooShort", 3, {3: F(1, 1, 1)}, []),
    ("tooShort", 6, {6: 1.0}, ["has 1 element; it needs at least 4 (n_vars)"]),
    ("badSampleIndex", 2, {2: F(1, 2, 0, 2)}, []),
    ("badBlockLabel", 3, {3: F(1, np.nan, 1, 1)}, []),
    ("badComponentIndex", 4, {4: F(1, 1, 0, 1)}, []),
    ("badTensorSize", 1, {1: np.stack([P, P], axis=2), 9: F(1, 1)},
     ["is 4x4x2; it needs 4x2x4 or 4x8", "permute(cat(3, K1, ..., KN), [1 3 2])"]),
    ("notColumn", 2, {2: ROW(1, 2, 1, 2)}, ["is 1x4; it needs a single column, 4x1"]),
    ("notColumn", 9, {9: np.ones((1, 1, 2))}, ["is 1x1x2;"]),
    ("notScalar", 10, {10: ROW(2, 2)}, ["is 1x2; it needs a scalar (1 element)"]),
]

COUPLED_OPTIMIZER = [
    ("tooFewInputs", None, {"count": 16}, ["16 inputs given; it needs 17"]),
    ("notRealDouble", 1, {1: P.astype(np.complex128)}, ["is a complex double array"]),
    ("notRealDouble", 3, {3: np.array([1, 2, 3, 1, 2, 2**60 + 1], dtype=np.uint64)}, ["is a uint64 array"]),
    ("notRealDouble", 8, {8: None}, ["is a NoneType array"]),
    ("notRealDouble", 9, {9: scipy.sparse.csc_matrix(np.zeros((6, 1)))}, ["is a sparse double array"]),
    ("notRealDouble", 14, {14: OBJECT}, []),
    ("notRealDouble", 17, {17: "q"}, ["is a char array"]),
    ("emptyScalar", 12, {12: []}, []),
    ("emptyScalar", 14, {14: []}, []),
    ("emptyScalar", 15, {15: []}, []),
    ("emptyScalar", 16, {16: np.zeros((1, 0))}, []),
    ("emptyScalar", 17, {17: []}, []),
    ("notANumber", 12, {12: np.nan}, []),
    ("notANumber", 13, {13: np.nan}, []),
    ("notANumber", 14, {14: np.nan}, []),
    ("notANumber", 15, {15: np.nan}, []),
    ("notANumber", 17, {17: np.nan}, []),
    ("notFinite", 12, {12: np.inf}, []),
    ("notFinite", 13, {13: -np.inf}, []),
    ("outOfRange", 12, {12: 0.5}, []),
    ("outOfRange", 12, {12: -3.0}, []),
    ("outOfRange", 13, {13: -1.0}, []),
    ("outOfRange", 13, {13: 2.0**31}, []),
    ("zeroGamma", 14, {14: 0.0}, []),
    ("layoutTooLarge", None, {12: 2.0**16, 13: 2.0**15}, []),
    ("layoutTooLarge", None, {12: 2.0**15, 13: 2.0**15 - 1, 11: F(1, 1)}, []),
    ("layoutTooLarge", 12, {12: 2.0**30, 13: 0.0}, []),
    ("tooManyRows", 4, {4: np.zeros((2**31, 0))}, []),
    ("tooShort", 3, {3: F(1, 2, 3, 1, 2)}, []),
    ("tooShort", 4, {4: np.zeros((6, 0))}, []),
    ("tooShort", 5, {5: F(1, 1)}, []),
    ("tooShort", 6, {6: F(1, 1)}, []),
    ("tooShort", 7, {7: np.full(5, 0.5)}, []),
    ("tooShort", 9, {9: np.zeros(5)}, []),
    ("tooShort", 10, {10: np.ones(5)}, []),
    ("tooShort", 8, {8: 1.0}, ["has 1 element; it needs at least 6 (n_vars)"]),
    ("badSampleIndex", 4, {4: F(1, 3, 1, 1, 1, 1)}, []),
    ("badSampleIndex", 4, {4: F(1, 2, 0.5, 1, 1, 1)}, []),
    ("badBlockLabel", 5, {5: F(1, np.nan, 1)}, []),
    ("badBlockLabel", 5, {5: F(1, 1, 2.0**31)}, []),
    ("badComponentIndex", 6, {6: F(np.nan, -7, 0)}, []),
    ("badComponentIndex", 6, {6: F(np.nan, -7, np.nan)}, []),
    ("badComponentIndex", 6, {13: 0.0, 1: P[:2, :2], 2: S2[:2, :2]}, []),
    ("badGroup", 3, {3: F(1, 2, 3, 1, 2, 0)}, []),
    ("badGroup", 3, {3: F(1, 2, 3, 1, 2, 5)}, []),
    ("badGroup", 3, {3: F(1, 2, np.nan, 1, 2, 3)}, []),
    ("badGroup", 3, {3: F(1, 2, 3, 0.5, 2, 3)}, ["has 0.5 at element 4"]),
    ("badTensorSize", 1, {1: ROW(*P.ravel(order="F")[:15])}, ["is 1x15; it needs 4x1x4 or 4x4"]),
    ("badTensorSize", 2, {2: S2.reshape(-1, 1, order="F")}, ["is 16x1;"]),
    ("badTensorSize", 2, {2: np.vstack([S2, S2])}, ["is 8x4;"]),
    ("badTensorSize", 1, {11: np.zeros((2**32 + 1, 0))}, ["empty"]),
    ("badTensorSize", 1, {11: np.zeros(0)}, ["is 4x4; it needs to be empty"]),
    ("notColumn", 4, {4: ROW(1, 2, 1, np.nan, 0, 99)}, ["is 1x6; it needs a single column, 6x1"]),
    ("notColumn", 11, {11: ROW(1, 1)}, ["is 1x2; it needs a single column, 2x1"]),
    ("notScalar", 12, {12: ROW(2, 2)}, ["is 1x2; it needs a scalar (1 element)"]),
    ("notScalar", 15, {15: ROW(1e6, 1)}, ["is 1x2;"]),
    ("notScalar", 16, {16: F(1e-9, 0)}, ["is 2x1;"]),
    ("notScalar", 17, {17: np.ones((2, 2))}, ["is 2x2;"]),
    # Trailing options given the Octave way, as extra positional inputs.
    ("badOption", 18, {"extra": ["CacheMB"]}, ["argument 18 ('CacheMB') has no value after it"]),
    ("badOption", 19, {"extra": ["CacheMB", -1.0]}, []),
    ("badOption", 19, {"extra": ["cachemb", np.nan]}, ["is NaN; it needs a non-negative number of MiB"]),
    ("badOption", 19, {"extra": ["CacheMB", ROW(1, 2)]}, ["is not a real double scalar"]),
    ("badOption", 19, {"extra": ["CacheMB", 1j]}, []),
    ("badOption", 19, {"extra": ["CacheMB", "big"]}, []),
    ("badOption", 20, {"extra": ["CacheMB", 1.0, "Other", 2.0]}, ["argument 20 ('Other') is not an option name"]),
    ("badOption", 20, {"extra": ["CacheMB", 1.0, 2.0]}, ["argument 20 (not text) is not an option name"]),
]

GROUPED_OPTIMIZER = [
    ("tooFewInputs", None, {"count": 13}, ["13 inputs given; it needs 14"]),
    ("notRealDouble", 2, {2: OBJECT}, []),
    ("notRealDouble", 6, {6: F(1, -1, 0.5, -0.5) + 0j}, ["is a complex double array"]),
    ("notRealDouble", 7, {7: scipy.sparse.csc_matrix(np.zeros((4, 1)))}, []),
    ("outOfRange", 10, {10: np.array(2**62 + 1)}, ["argument 10 (B) is 4.611686018427388e+18"]),
    ("notRealDouble", 14, {14: "1"}, []),
    ("emptyScalar", 10, {10: []}, []),
    ("emptyScalar", 12, {12: np.zeros((1, 0))}, []),
    ("emptyScalar", 13, {13: []}, []),
    ("emptyScalar", 14, {14: []}, []),
    ("notANumber", 12, {12: np.nan}, []),
    ("notANumber", 14, {14: np.nan}, []),
    ("outOfRange", 10, {10: -1.0}, []),
    ("outOfRange", 11, {11: -1.0}, []),
    ("tooShort", 5, {5: np.zeros(3)}, []),
    ("tooShort", 8, {8: np.ones(3)}, []),
    ("badSampleIndex", 2, {2: F(1, 2, 3, 2)}, []),
    ("badSampleIndex", 2, {2: F(1, np.nan, 1, 2)}, []),
    ("badBlockLabel", 3, {3: F(1, 1, np.inf, 1)}, []),
    ("badComponentIndex", 4, {4: F(1, 1, 1, 2)}, []),
    ("badComponentIndex", 4, {11: 0.0, 1: P[:2, :2]}, []),
    ("badTensorSize", 1, {1: P.reshape(4, 1, 1, 4)}, ["is 4x1x1x4;"]),
    ("badTensorSize", 1, {1: np.concatenate([P, P], axis=1)}, ["is 4x8;"]),
    ("badTensorSize", 1, {1: np.stack([P, P], axis=0), 9: F(1, 1)}, ["is 2x4x4; it needs 4x2x4 or 4x8"]),
    ("notColumn", 2, {2: np.array([[1.0, 2], [1, 2]])}, ["is 2x2; it needs a single column, 4x1"]),
    ("notScalar", 11, {11: F(1, 1)}, ["is 2x1;"]),
    ("notScalar", 13, {13: ROW(1e-9, 0)}, ["is 1x2;"]),
    ("notScalar", 14, {14: np.ones((1, 1, 2))}, ["is 1x1x2;"]),
    ("badOption", 15, {"extra": ["CacheMB"]}, []),
    ("badOption", 16, {"extra": ["CacheMB", -1.0]}, ["argument 16 (the value of 'CacheMB') is -1; it needs a non-negative number of MiB"]),
    ("badOption", 16, {"extra": ["PrintEvery", 0.5]}, ["it needs a whole number from 1 up"]),
    ("badOption", 17, {"extra": ["CacheMB", 1.0, "Other", 2.0]}, []),
    # A list of dicts is a struct array; one dict in a list is a struct.
    ("badOption", None, {"extra": [[{"CacheMB": 1.0}, {"CacheMB": 2.0}]]},
     ["argument 15 is a struct array of 2 elements"]),
    ("badOption", 15, {"extra": [[{"CacheMB": -1.0}]]}, ["argument 15 (its field 'CacheMB') is -1"]),
    # A masked array would be read without its mask.
    ("notRealDouble", 2, {2: np.ma.array(F(1, 2, 1, 2), mask=[0, 1, 0, 0])},
     ["argument 2 (sample_index) is a masked float64 array; it needs a real, full double array"]),
    ("notRealDouble", 5, {5: np.ma.array(np.full(4, 0.5))}, []),
    ("notRealDouble", 1, {1: np.ma.array(np.ascontiguousarray(P.reshape(4, 1, 4)))}, []),
    ("notRealDouble", 10, {10: np.ma.array(2.0)}, ["argument 10 (B) is a masked float64 array"]),
]

TABLES = {"coupled_gradient": COUPLED_GRADIENT, "grouped_gradient": GROUPED_GRADIENT,
          "coupled_optimizer": COUPLED_OPTIMIZER, "grouped_optimizer": GROUPED_OPTIMIZER}
CASES = [(plugin, row) for plugin, rows in TABLES.items() for row in rows]


def edited(plugin, edits):
    call = ARGS[plugin]()
    for where, value in edits.items():
        if where == "count":
            call = call[:value]
        elif where == "extra":
            call = call + list(value)
        else:
            call[where - 1] = value
    return call


def snapshot(call):
    return [copy.deepcopy(x) for x in call]


@pytest.mark.parametrize("plugin, row", CASES,
                         ids=[f"{p}-{i}-{r[0]}" for p, rows in TABLES.items() for i, r in enumerate(rows)])
def test_malformed_call(plugin, row, capsys):
    reason, named, edits, says = row
    call = edited(plugin, edits)
    saved = snapshot(call)
    with pytest.raises(coupled_smo.Error) as raised:
        getattr(coupled_smo, plugin)(*call)
    error = raised.value
    assert isinstance(error, ValueError)
    assert error.identifier == f"{plugin}:{reason}", str(error)
    assert error.reason == reason
    message = str(error)
    assert message.startswith(f"{plugin}: ")
    if named is not None:
        assert f"argument {named} (" in message and error.argument == named, message
    for text in says:
        assert text in message, message
    assert isinstance(error, TypeError) == (reason == "notRealDouble")
    assert capsys.readouterr().out == ""  # refused before any work
    for before, after in zip(saved, call):
        if isinstance(before, np.ndarray) and before.dtype.kind in "biuf":
            assert_same_bits(after, before, "an argument changed")
        elif isinstance(before, np.ndarray):
            assert np.array_equal(after, before, equal_nan=before.dtype.kind == "c")


# Whole messages, as Octave prints them (the tests in tests/octave check the
# same texts).
MESSAGES = [
    ("coupled_optimizer", {8: F(1, 2, 3)},
     "coupled_optimizer: argument 8 (gradient) has 3 elements; it needs at least 6 (n_vars)"),
    ("grouped_optimizer", {6: F(1, 2, 3)},
     "grouped_optimizer: argument 6 (gradient) has 3 elements; it needs at least 4 (n_vars)"),
    ("coupled_gradient", {4: F(1, 1)},
     "coupled_gradient: argument 4 (block_label) has 2 elements; it needs at least 3 (ceil(n_vars/2))"),
    ("grouped_gradient", {"count": 3}, "grouped_gradient: 3 inputs given; it needs 11"),
    ("grouped_optimizer", {2: np.array([1, 2, 1, 2**62 + 1])},
     "grouped_optimizer: argument 2 (sample_index) is an int64 array; it needs a real, full double array"),
]


@pytest.mark.parametrize("plugin, edits, message", MESSAGES)
def test_whole_message(plugin, edits, message):
    with pytest.raises(coupled_smo.Error, match="^") as raised:
        getattr(coupled_smo, plugin)(*edited(plugin, edits))
    assert str(raised.value) == message


# Inputs NumPy converts to float64 exactly are accepted, with the bits of the
# float64 call; where Octave refuses int32, logical or single, Python takes
# them.
EXACT = [
    ("grouped_optimizer", 2, lambda x: x.astype(np.int32)),
    ("grouped_optimizer", 1, lambda x: x.astype(np.float32)),
    ("grouped_optimizer", 14, lambda x: np.bool_(x)),
    ("grouped_optimizer", 10, lambda x: int(x)),
    ("coupled_optimizer", 3, lambda x: [int(v) for v in x]),
    ("coupled_optimizer", 12, lambda x: np.uint8(x)),
    ("coupled_gradient", 7, lambda x: x.astype(np.int64)),
    ("grouped_gradient", 4, lambda x: x.astype(bool)),
    ("grouped_gradient", 1, lambda x: x.astype(np.dtype(">f8"))),
    ("grouped_gradient", 5, lambda x: x.astype(np.longdouble)),
    ("grouped_gradient", 10, lambda x: np.asarray(x, dtype=np.longdouble)),  # 0-d
    # Trailing singleton dimensions, which Octave drops.
    ("grouped_optimizer", 2, lambda x: x.reshape(-1, 1, 1)),
    ("grouped_optimizer", 9, lambda x: x.reshape(-1, 1, 1, 1)),
    ("coupled_optimizer", 11, lambda x: x.reshape(1, 1, 1)),
]


@pytest.mark.parametrize("plugin, position, convert", EXACT)
def test_exact_conversions(plugin, position, convert):
    function = getattr(coupled_smo, plugin)
    call = ARGS[plugin]()
    reference = function(*call)
    call[position - 1] = convert(np.asarray(call[position - 1]))
    result = function(*call)
    if isinstance(reference, dict):
        reference, result = reference["alpha"], result["alpha"]
    assert_same_bits(result, reference)


def test_unknown_option_warns_and_is_ignored():
    call = ARGS["grouped_optimizer"]()
    reference = coupled_smo.grouped_optimizer(*call)
    with pytest.warns(coupled_smo.SolverWarning) as caught:
        result = coupled_smo.grouped_optimizer(*call, "foo", 3)
    assert len(caught) == 1
    warning = caught[0].message
    assert warning.identifier == "grouped_optimizer:unknownOption"
    assert warning.message.startswith(
        "grouped_optimizer: argument 15 ('foo') is not an option name (the options are 'CacheMB'")
    assert "grouped_optimizer:unknownOption" in str(warning)
    assert_same_bits(result.alpha, reference.alpha)
    # Extra inputs that start with no text are ignored silently, as in Octave.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert_same_bits(coupled_smo.grouped_optimizer(*call, 7, "extra", {}).alpha, reference.alpha)
    # A warning turned into an error stops the call before any work.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(coupled_smo.SolverWarning):
            coupled_smo.grouped_optimizer(*call[:13], 0.0, "foo")


# Python's own call errors: a keyword the plug-in has not, an input given
# twice. A gap before inputs given by keyword counts the inputs up to it.
def test_python_call_errors():
    call = ARGS["grouped_gradient"]()
    with pytest.raises(TypeError, match="unexpected keyword argument 'cache_mb'"):
        coupled_smo.grouped_gradient(*call, cache_mb=1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'Tensor'"):
        coupled_smo.grouped_gradient(*call[1:], Tensor=P)
    with pytest.raises(TypeError, match="multiple values for argument 'tensor'"):
        coupled_smo.grouped_gradient(*call, tensor=P)
    with pytest.raises(coupled_smo.Error, match="^grouped_gradient: 1 input given; it needs 11$"):
        coupled_smo.grouped_gradient(P, block_label=call[2], C=1.0)
    with pytest.raises(coupled_smo.Error, match="^grouped_gradient: 10 inputs given; it needs 11$"):
        coupled_smo.grouped_gradient(*call[:6], base_weights=1.0, B=2.0)


def test_every_warning_of_a_call_in_order():
    call = ARGS["grouped_optimizer"]()
    call[4] = F(2.0, 0.5, 0.5, 0.5)  # alpha above its upper bound 1
    with pytest.warns(coupled_smo.SolverWarning) as caught:
        coupled_smo.grouped_optimizer(*call, "foo")
    identifiers = [w.message.identifier for w in caught]
    assert identifiers[0] == "grouped_optimizer:infeasibleStart"
    assert identifiers[-1] == "grouped_optimizer:unknownOption"
    assert all(str(w.message).startswith("grouped_optimizer: ") for w in caught)


def test_numpy_allocation_failure_is_out_of_memory():
    # An int8 view of 2^40 elements takes no memory, its float64 copy 8 TiB.
    call = ARGS["grouped_optimizer"]()
    call[1] = np.broadcast_to(np.int8(1), (2**40,))
    with pytest.raises(coupled_smo.OutOfMemoryError) as raised:
        coupled_smo.grouped_optimizer(*call)
    error = raised.value
    assert isinstance(error, MemoryError) and isinstance(error, coupled_smo.Error)
    assert error.identifier == "grouped_optimizer:outOfMemory"
    assert str(error) == "grouped_optimizer: could not allocate the float64 copies of the inputs"
