"""Every malformed call of the Octave error tests (tests/octave/test_*_errors.m)
raises coupled_smo.Error with the identifier Octave gives for the same call
and the argument it names (from 1), before any work, leaving every argument
as it was; the message is worded for Python ("<plugin>: sample_index has
shape (1, 6); ..."): inputs by their parameter names, the extra inputs as
trailing[j], options given as keywords by the keyword, shapes and nan/inf as
NumPy writes them, elements counted from 0, hints in NumPy terms. Where
Python differs on purpose: integer, boolean and single arrays convert to
float64 exactly and are accepted, vectors given 1-D are columns, and a row
must be written as a 2-D row."""

import copy
import inspect
import re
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
    ("tooFewInputs", None, {"count": 12}, ["gamma is missing"]),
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
    ("tooShort", 7, {7: 1.0}, ["linear_term has 1 element; it needs at least 6 (n_vars)"]),
    ("badSampleIndex", 3, {3: F(1, 3, 1, 1, 1, 1)}, ["sample_index[1] is 3; it needs a whole number from 1 to B (B = 2)"]),
    ("badSampleIndex", 3, {3: F(0, 2, 1, 1, 1, 1)}, []),
    ("badSampleIndex", 3, {3: F(1, 2, np.nan, 1, 1, 1)}, ["sample_index[2] is nan;"]),
    ("badBlockLabel", 4, {4: F(1, np.nan, 2)}, []),
    ("badBlockLabel", 4, {4: F(1, 1, -np.inf)}, []),
    ("badBlockLabel", 4, {4: F(-(2.0**31) - 1, 1, 2)}, []),
    ("badComponentIndex", 5, {5: F(np.nan, -7, 0)}, ["component_index[2], of a component-level variable (index B or more), is 0; it needs a whole number from 1 to C (C = 1)"]),
    ("badComponentIndex", 5, {5: F(np.nan, -7, 2)}, []),
    ("badComponentIndex", 5, {12: 0.0, 1: P1[:2, :, :2], 2: S1[:2, :, :2]}, []),
    ("badTensorSize", 1, {1: ROW(*P1.ravel(order="F")[:15])}, ["has shape (1, 15); it needs (4, 1, 4) or (4, 4): (S, N, S) or (S, N*S)"]),
    ("badTensorSize", 2, {2: ROW(*S1.ravel(order="F")[:15])}, ["has shape (1, 15);"]),
    ("badTensorSize", 1, {1: P1.ravel(order="F")}, ["has shape (16,);"]),
    ("badTensorSize", 2, {2: np.concatenate([S1, S1], axis=1)}, ["has shape (4, 2, 4);"]),
    ("badTensorSize", 1, {1: P1.reshape(4, 4, order="F"), 10: F(1, 1)},
     ["has shape (4, 4); it needs (4, 2, 4) or (4, 8)"]),
    ("badTensorSize", 2, {2: np.stack([S1.reshape(4, 4, order="F"), np.eye(4)], axis=2),
                          10: F(1, 1), 1: np.concatenate([P1, P1], axis=1)},
     ["has shape (4, 4, 2);", "np.stack([K1, ..., KN], axis=1)"]),
    ("badTensorSize", 1, {10: np.zeros(0)}, ["has shape (4, 1, 4); it needs to be empty"]),
    ("badTensorSize", 1, {10: np.zeros((1, 0))}, ["empty"]),
    ("badTensorSize", 1, {10: np.zeros((2**31, 0))}, ["empty"]),
    ("notColumn", 3, {3: ROW(1, 2, 1, np.nan, 0, 99)}, ["has shape (1, 6); it needs a vector, (6,) or (6, 1): pass sample_index.reshape(-1)"]),
    ("notColumn", 10, {10: ROW(2, 1)}, ["has shape (1, 2); it needs a vector, (2,) or (2, 1)"]),
    ("notScalar", 11, {11: ROW(2, 2)}, ["has shape (1, 2); it needs a scalar (1 element)"]),
    ("notScalar", 12, {12: F(1, 1)}, ["has shape (2,);"]),
    ("notScalar", 13, {13: ROW(4, 4)}, ["has shape (1, 2);"]),
]

GROUPED_GRADIENT = [
    ("tooFewInputs", None, {"count": 10}, ["C is missing"]),
    ("notRealDouble", 1, {1: P + 0j}, ["is a complex double array"]),
    ("notRealDouble", 2, {2: OBJECT}, ["is an object array"]),
    ("notRealDouble", 5, {5: scipy.sparse.csr_matrix(np.ones((4, 1)))}, ["is a sparse double array"]),
    ("notRealDouble", 10, {10: "2"}, ["B is a char array; it needs a real number (a float, int or bool)"]),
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
     ["has shape (4, 4, 2); it needs (4, 2, 4) or (4, 8)", "np.stack([K1, ..., KN], axis=1)"]),
    ("notColumn", 2, {2: ROW(1, 2, 1, 2)}, ["has shape (1, 4); it needs a vector, (4,) or (4, 1)"]),
    ("notColumn", 9, {9: np.ones((1, 1, 2))}, ["has shape (1, 1, 2);", "base_weights.reshape(-1)"]),
    ("notScalar", 10, {10: ROW(2, 2)}, ["has shape (1, 2); it needs a scalar (1 element)"]),
]

COUPLED_OPTIMIZER = [
    ("tooFewInputs", None, {"count": 16}, ["quiet is missing"]),
    ("notRealDouble", 1, {1: P.astype(np.complex128)}, ["is a complex double array"]),
    ("notRealDouble", 3, {3: np.array([1, 2, 3, 1, 2, 2**60 + 1], dtype=np.uint64)}, ["is a uint64 array"]),
    ("notRealDouble", 8, {8: None}, ["gradient is a NoneType array"]),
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
    ("badGroup", 3, {3: F(1, 2, 3, 0.5, 2, 3)}, ["group_index[3] is 0.5"]),
    ("badTensorSize", 1, {1: ROW(*P.ravel(order="F")[:15])}, ["has shape (1, 15); it needs (4, 1, 4) or (4, 4)"]),
    ("badTensorSize", 2, {2: S2.reshape(-1, 1, order="F")}, ["has shape (16, 1);"]),
    ("badTensorSize", 2, {2: np.vstack([S2, S2])}, ["has shape (8, 4);"]),
    ("badTensorSize", 1, {11: np.zeros((2**32 + 1, 0))}, ["empty"]),
    ("badTensorSize", 1, {11: np.zeros(0)}, ["has shape (4, 4); it needs to be empty"]),
    ("notColumn", 4, {4: ROW(1, 2, 1, np.nan, 0, 99)}, ["has shape (1, 6); it needs a vector, (6,) or (6, 1)"]),
    ("notColumn", 11, {11: ROW(1, 1)}, ["has shape (1, 2); it needs a vector, (2,) or (2, 1)"]),
    ("notScalar", 12, {12: ROW(2, 2)}, ["has shape (1, 2); it needs a scalar (1 element)"]),
    ("notScalar", 15, {15: ROW(1e6, 1)}, ["has shape (1, 2);"]),
    ("notScalar", 16, {16: F(1e-9, 0)}, ["has shape (2,);"]),
    ("notScalar", 17, {17: np.ones((2, 2))}, ["has shape (2, 2);"]),
    # Trailing options given the Octave way, as extra positional inputs.
    ("badOption", 18, {"extra": ["CacheMB"]}, ["trailing[0] ('CacheMB') has no value after it"]),
    ("badOption", 19, {"extra": ["CacheMB", -1.0]}, []),
    ("badOption", 19, {"extra": ["cachemb", np.nan]}, ["trailing[1] (the value of 'cachemb') is nan; it needs a non-negative number of MiB"]),
    ("badOption", 19, {"extra": ["CacheMB", ROW(1, 2)]}, ["is not a real number"]),
    ("badOption", 19, {"extra": ["CacheMB", 1j]}, []),
    ("badOption", 19, {"extra": ["CacheMB", "big"]}, []),
    ("badOption", 20, {"extra": ["CacheMB", 1.0, "Other", 2.0]}, ["trailing[2] ('Other') is not an option name"]),
    ("badOption", 20, {"extra": ["CacheMB", 1.0, 2.0]}, ["trailing[2] (not a str) is not an option name"]),
]

GROUPED_OPTIMIZER = [
    ("tooFewInputs", None, {"count": 13}, ["quiet is missing"]),
    ("notRealDouble", 2, {2: OBJECT}, []),
    ("notRealDouble", 6, {6: F(1, -1, 0.5, -0.5) + 0j}, ["is a complex double array"]),
    ("notRealDouble", 7, {7: scipy.sparse.csc_matrix(np.zeros((4, 1)))}, []),
    ("outOfRange", 10, {10: np.array(2**62 + 1)}, ["B is 4.611686018427388e+18"]),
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
    ("badTensorSize", 1, {1: P.reshape(4, 1, 1, 4)}, ["has shape (4, 1, 1, 4);"]),
    ("badTensorSize", 1, {1: np.concatenate([P, P], axis=1)}, ["has shape (4, 8);"]),
    ("badTensorSize", 1, {1: np.stack([P, P], axis=0), 9: F(1, 1)}, ["has shape (2, 4, 4); it needs (4, 2, 4) or (4, 8)", "np.stack([K1, ..., KN], axis=1)"]),
    ("notColumn", 2, {2: np.array([[1.0, 2], [1, 2]])}, ["has shape (2, 2); it needs a vector, (4,) or (4, 1)"]),
    ("notScalar", 11, {11: F(1, 1)}, ["has shape (2,);"]),
    ("notScalar", 13, {13: ROW(1e-9, 0)}, ["has shape (1, 2);"]),
    ("notScalar", 14, {14: np.ones((1, 1, 2))}, ["has shape (1, 1, 2);"]),
    ("badOption", 15, {"extra": ["CacheMB"]}, []),
    ("badOption", 16, {"extra": ["CacheMB", -1.0]}, ["trailing[1] (the value of 'CacheMB') is -1; it needs a non-negative number of MiB"]),
    ("badOption", 16, {"extra": ["PrintEvery", 0.5]}, ["it needs a whole number from 1 up"]),
    ("badOption", 17, {"extra": ["CacheMB", 1.0, "Other", 2.0]}, []),
    # A list of dicts is a struct array; one dict in a list is a struct.
    ("badOption", None, {"extra": [[{"CacheMB": 1.0}, {"CacheMB": 2.0}]]},
     ["trailing[0] is a list of 2 dicts; the options come as one dict"]),
    ("badOption", 15, {"extra": [[{"CacheMB": -1.0}]]}, ["trailing[0] (its key 'CacheMB') is -1"]),
    # A masked array would be read without its mask.
    ("notRealDouble", 2, {2: np.ma.array(F(1, 2, 1, 2), mask=[0, 1, 0, 0])},
     ["sample_index is a masked float64 array; it needs a real, dense float64 array"]),
    ("notRealDouble", 5, {5: np.ma.array(np.full(4, 0.5))}, []),
    ("notRealDouble", 1, {1: np.ma.array(np.ascontiguousarray(P.reshape(4, 1, 4)))}, []),
    ("notRealDouble", 10, {10: np.ma.array(2.0)}, ["B is a masked float64 array"]),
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


# What a Python message never says: positions and sizes the Octave way, the
# values NaN and Inf (but the options' own "(Inf: no limit)"), Octave's hints.
OCTAVE_WORDS = re.compile(r"argument \d|\d+x\d|\(:\)|permute\(|cat\(3|inputs? given|\bNaN\b|"
                          r"(?<!\()\bInf\b|not text|double scalar|\(1x1\)|at element")


def named_as(plugin, argument):
    """How a Python message starts when it is about input `argument` (from 1):
    with its parameter's name, or trailing[ for an extra input."""
    places = [p.name for p in getattr(coupled_smo, plugin).__signature__.parameters.values()
              if p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD]
    if argument <= len(places):
        return re.escape(places[argument - 1]) + r"[\[ ]"
    return r"trailing\[\d+\] "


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
    assert not OCTAVE_WORDS.search(message), message
    if named is not None:
        assert error.argument == named, message
        assert re.match(f"{plugin}: {named_as(plugin, named)}", message), message
    for text in says:
        assert text in message, message
    assert isinstance(error, TypeError) == (reason == "notRealDouble")
    assert capsys.readouterr().out == ""  # refused before any work
    for before, after in zip(saved, call):
        if isinstance(before, np.ndarray) and before.dtype.kind in "biuf":
            assert_same_bits(after, before, "an argument changed")
        elif isinstance(before, np.ndarray):
            assert np.array_equal(after, before, equal_nan=before.dtype.kind == "c")


# Whole messages as Python words them: (plugin, edits, keywords, the argument
# from 1, the message). tests/octave checks the Octave texts of the same calls
# ("argument 8 (gradient) has 3 elements; ...", "13 inputs given; it needs
# 14", "argument 16 (the value of 'CacheMB') is -1; ...").
MESSAGES = [
    ("coupled_optimizer", {8: F(1, 2, 3)}, {}, 8,
     "coupled_optimizer: gradient has 3 elements; it needs at least 6 (n_vars)"),
    ("coupled_gradient", {4: F(1, 1)}, {}, 4,
     "coupled_gradient: block_label has 2 elements; it needs at least 3 (ceil(n_vars/2))"),
    ("grouped_optimizer", {2: np.array([1, 2, 1, 2**62 + 1])}, {}, 2,
     "grouped_optimizer: sample_index is an int64 array; it needs a real, dense float64 array"),
    # A missing input by its name, given by position or not.
    ("grouped_optimizer", {"count": 13}, {}, 0, "grouped_optimizer: quiet is missing"),
    ("grouped_gradient", {"count": 6}, {}, 0, "grouped_gradient: base_weights is missing"),
    # The hint for Gram matrices stacked the Octave way, or as np.array makes them.
    ("grouped_gradient", {1: np.stack([P, P], axis=2), 9: F(1, 1)}, {}, 1,
     "grouped_gradient: tensor has shape (4, 4, 2); it needs (4, 2, 4) or (4, 8): (S, N, S) or "
     "(S, N*S), with S = B*(C+1) = 4 and N = 2; for Gram matrices K1, ..., KN pass "
     "np.stack([K1, ..., KN], axis=1)"),
    ("grouped_optimizer", {1: np.array([P, P]), 9: F(1, 1)}, {}, 1,
     "grouped_optimizer: tensor has shape (2, 4, 4); it needs (4, 2, 4) or (4, 8): (S, N, S) or "
     "(S, N*S), with S = B*(C+1) = 4 and N = 2; for Gram matrices K1, ..., KN pass "
     "np.stack([K1, ..., KN], axis=1)"),
    # Shapes as NumPy writes them, a 1-D array with its one dimension.
    ("coupled_optimizer", {2: S2.reshape(-1, 1, order="F")}, {}, 2,
     "coupled_optimizer: secondary_tensor has shape (16, 1); it needs (4, 1, 4) or (4, 4): "
     "(S, N, S) or (S, N*S), with S = B*(C+1) = 4 and N = 1"),
    ("grouped_optimizer", {11: F(1, 1)}, {}, 11,
     "grouped_optimizer: C has shape (2,); it needs a scalar (1 element)"),
    ("grouped_optimizer", {9: ROW(1, 1)}, {}, 9,
     "grouped_optimizer: base_weights has shape (1, 2); it needs a vector, (2,) or (2, 1): pass "
     "base_weights.reshape(-1)"),
    # Elements counted from 0; nan as NumPy prints it.
    ("coupled_optimizer", {6: F(np.nan, -7, np.nan)}, {}, 6,
     "coupled_optimizer: component_index[2], of a component-level variable (index B or more), "
     "is nan; it needs a whole number from 1 to C (C = 1)"),
    # An option by the keyword the caller wrote, or given the Octave way in
    # *trailing, by its place there and its name.
    ("grouped_optimizer", {}, {"cache_mb": -1}, 16,
     "grouped_optimizer: cache_mb=-1 is not allowed; it needs a non-negative number of MiB, "
     "or 'auto'"),
    ("coupled_optimizer", {}, {"time_limit": np.array([1.0, 2.0])}, 19,
     "coupled_optimizer: time_limit is not a real number; it needs a non-negative number of "
     "seconds (Inf: no limit)"),
    ("grouped_optimizer", {"extra": ["CacheMB", -1.0]}, {}, 16,
     "grouped_optimizer: trailing[1] (the value of 'CacheMB') is -1; it needs a non-negative "
     "number of MiB, or 'auto'"),
    ("grouped_optimizer", {}, {"cache_mb": "big"}, 16,
     "grouped_optimizer: cache_mb is not a real number; it needs a non-negative number of MiB, "
     "or 'auto'"),
    ("grouped_optimizer", {"extra": ["PrintEvery", 3.0, "CacheMB"]}, {"cache_mb": 1}, 19,
     "grouped_optimizer: trailing[2] ('CacheMB') has no value after it"),
    ("grouped_optimizer", {"extra": [{"TimeLimit": -2.0}]}, {}, 15,
     "grouped_optimizer: trailing[0] (its key 'TimeLimit') is -2; it needs a non-negative "
     "number of seconds (Inf: no limit)"),
]


@pytest.mark.parametrize("plugin, edits, keywords, argument, message", MESSAGES)
def test_whole_message(plugin, edits, keywords, argument, message):
    with pytest.raises(coupled_smo.Error) as raised:
        getattr(coupled_smo, plugin)(*edited(plugin, edits), **keywords)
    assert str(raised.value) == message
    assert raised.value.argument == argument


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
    assert warning.message == (
        "grouped_optimizer: trailing[0] ('foo') is not an option name (the options are "
        "'CacheMB', 'PrintEvery', 'Threads', 'TimeLimit', or the keywords cache_mb, print_every, "
        "threads, time_limit); it and the inputs after it are ignored")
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
# twice. A gap before inputs given by keyword is the first input missing.
def test_python_call_errors():
    call = ARGS["grouped_gradient"]()
    with pytest.raises(TypeError, match="unexpected keyword argument 'cache_mb'"):
        coupled_smo.grouped_gradient(*call, cache_mb=1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'Tensor'"):
        coupled_smo.grouped_gradient(*call[1:], Tensor=P)
    with pytest.raises(TypeError, match="multiple values for argument 'tensor'"):
        coupled_smo.grouped_gradient(*call, tensor=P)
    with pytest.raises(coupled_smo.Error, match="^grouped_gradient: sample_index is missing$"):
        coupled_smo.grouped_gradient(P, block_label=call[2], C=1.0)
    with pytest.raises(coupled_smo.Error, match="^grouped_gradient: C is missing$") as raised:
        coupled_smo.grouped_gradient(*call[:6], base_weights=1.0, B=2.0)
    assert raised.value.identifier == "grouped_gradient:tooFewInputs"


def test_every_warning_of_a_call_in_order():
    call = ARGS["grouped_optimizer"]()
    call[4] = F(2.0, 0.5, 0.5, 0.5)  # alpha above its upper bound 1
    with pytest.warns(coupled_smo.SolverWarning) as caught:
        coupled_smo.grouped_optimizer(*call, "foo")
    identifiers = [w.message.identifier for w in caught]
    assert identifiers[0] == "grouped_optimizer:infeasibleStart"
    assert identifiers[-1] == "grouped_optimizer:unknownOption"
    assert all(str(w.message).startswith("grouped_optimizer: ") for w in caught)
    assert caught[0].message.message == (
        "grouped_optimizer: variable 0 starts at alpha[0] = 2, outside [lower_bound[0], "
        "upper_bound[0]] = [0, 1]; the run leaves it there and may end at once with no pair")


# The warnings about the start, worded for Python: variables and elements
# counted from 0, the inputs by name.
def test_start_warnings_in_python_words():
    call = ARGS["coupled_optimizer"]()
    call[8] = F(0, 0, 2, 0, 0, 0)  # lower_bound[2] above upper_bound[2]
    call[7] = call[7].copy()
    call[7][4] = -np.inf
    with pytest.warns(coupled_smo.SolverWarning) as caught:
        coupled_smo.coupled_optimizer(*call)
    assert [w.message.message for w in caught] == [
        "coupled_optimizer: variable 2 has lower_bound[2] = 2 above upper_bound[2] = 1; the run "
        "may end at once with no pair",
        "coupled_optimizer: gradient[4] is -inf, at or below -999999999999, the solver's "
        "infinity: that variable is never chosen to increase",
        # The run then ends with no pair: the -inf stands in the way.
        "coupled_optimizer: the run ended with no pair that could move ('no_pair'): variable 4 "
        "has the gradient -inf, and a pair with a gradient that is not finite cannot be weighed",
    ]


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
