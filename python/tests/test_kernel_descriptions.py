"""A kernel description in a tensor's place (coupled_smo.Kernel, or a dict
with the keys points and kernels): every function, at each of its tensors,
refuses a bad one with the identifier Octave raises for the same call and a
message in Python's words, before any work; kernel_tensor refuses the same
ones and builds the tensor a description stands for: rbf within the
exponentials' rounding of NumPy's exp, linear and poly of small integers
exactly. tests/octave/test_kernel_descriptions.m holds the Octave side."""

import numpy as np
import pytest

import coupled_smo
from coupled_smo import Kernel
from test_errors import ARGS, OCTAVE_WORDS

X = np.array([[0.0, 1], [1, 1], [2, 0], [-1, 3]])  # S = 4 points: B = 2, C = 1
D = Kernel(X, [("rbf", 0.5)])
PLACES = {"grouped_gradient": [1], "grouped_optimizer": [1], "coupled_gradient": [1, 2],
          "coupled_optimizer": [1, 2]}
WEIGHTS = {"grouped_gradient": 9, "grouped_optimizer": 9, "coupled_gradient": 10,
           "coupled_optimizer": 11}


def kernels(*entries):
    return Kernel(X, list(entries))


def points(p):
    return Kernel(p, [("rbf", 0.5)])


# (reason, the description, what the message must say: "@" is the
# parameter's name).
BAD = [
    ("badDescription", {"points": X}, "@ has no key 'kernels'"),
    ("badDescription", {"kernels": [("rbf", 0.5)]}, "@ has no key 'points'"),
    ("badDescription", {"points": X, "kernels": [("rbf", 0.5)], "gamma": 1},
     "@ has the key 'gamma'; a kernel description has only the keys 'points' and 'kernels'"),
    ("badDescription", [{"points": X}, {"points": X}], "@ holds 2 descriptions; it needs one"),
    ("badDescription", kernels("rbf"), "@.kernels[0] is a char array; it needs a tuple"),
    ("badDescription", kernels(()), "@.kernels[0] is an empty tuple"),
    ("badDescription", Kernel(X, "rbf"), "@.kernels is a char array; it needs a list of tuples"),
    ("badDescription", Kernel(X, np.ones(2)), "@.kernels is a double array"),
    ("badDescription", kernels((0.5, "rbf")), "@.kernels[0][0] is a double array; it needs a kernel name"),
    ("notRealDouble", points(X + 0j), "@.points is a complex double array; it needs a real, dense float64 array"),
    ("notRealDouble", points(X.astype(object)), "@.points is an object array"),
    ("badPoints", points(np.vstack([X, [1, 1]])), "@.points has shape (5, 2); it needs 4 rows, one point per tensor row (S = B*(C+1) = 4)"),
    ("badPoints", points(X[:3]), "has shape (3, 2)"),
    ("badPoints", points(np.stack([X, X], axis=2)), "has shape (4, 2, 2); it needs (S, d)"),
    ("noFeatures", points(np.zeros((4, 0))), "@.points has shape (4, 0); it needs at least one feature"),
    ("nonFinitePoint", points(np.vstack([X[:3], [1, np.nan]])), "@.points[3, 1] is nan; it needs finite coordinates"),
    ("nonFinitePoint", points(np.vstack([X[:1], [-np.inf, 1], X[2:]])), "@.points[1, 0] is -inf"),
    ("unknownKernel", kernels(("gauss", 0.5)), "@.kernels[0][0] is 'gauss'; it needs 'rbf', 'linear' or 'poly'"),
    ("unknownKernel", kernels(("RBF", 0.5)), "'RBF'"),
    ("badKernelParameters", kernels(("rbf", -1)), "@.kernels[0] is ('rbf', -1); it needs ('rbf', gamma) with gamma finite and positive"),
    ("badKernelParameters", kernels(("rbf", 0)), "('rbf', 0);"),
    ("badKernelParameters", kernels(("rbf", np.inf)), "('rbf', inf);"),
    ("badKernelParameters", kernels(("rbf", np.nan)), "('rbf', nan);"),
    ("badKernelParameters", kernels(("rbf",)), "is ('rbf',);"),
    ("badKernelParameters", kernels(("rbf", 1, 2)), "('rbf', 1, 2);"),
    ("badKernelParameters", kernels(("rbf", "1")), "@.kernels[0][1] is a char array; it needs a real number"),
    ("badKernelParameters", kernels(("rbf", [1, 2])), "@.kernels[0][1] is a double array; it needs a real number"),
    ("badKernelParameters", kernels(("poly", 1, 1)), "('poly', 1, 1); it needs ('poly', a, c, degree)"),
    ("badKernelParameters", kernels(("poly", 1, 1, 0)), "('poly', 1, 1, 0);"),
    ("badKernelParameters", kernels(("poly", 1, 1, 2.5)), "('poly', 1, 1, 2.5);"),
    ("badKernelParameters", kernels(("poly", 1, 1, 2**31)), "('poly', 1, 1, 2147483648);"),
    ("badKernelParameters", kernels(("poly", np.inf, 1, 2)), "('poly', inf, 1, 2);"),
    ("badKernelParameters", kernels(("poly", 1, np.nan, 2)), "('poly', 1, nan, 2);"),
    ("badKernelParameters", kernels(("poly", 1, 1, 2, 3, 4)), "('poly', 1, 1, 2, 3, ...);"),
    ("badKernelParameters", kernels(("linear", 1)), "@.kernels[0] is ('linear', 1); it needs ('linear',), no parameters"),
]
COUNT = [  # the description's N against base_weights: (description, base_weights, says)
    (kernels(("rbf", 1), ("linear",)), None, "@ describes 2 base kernels; it needs N = len(base_weights) = 1"),
    (D, np.array([1.0, 2.0]), "@ describes 1 base kernel; it needs N = len(base_weights) = 2"),
    (D, np.zeros(0), "N = len(base_weights) = 0"),
]


def refused(function, call, reason, argument, says):
    with pytest.raises(coupled_smo.Error) as raised:
        function(*call)
    error = raised.value
    message = str(error)
    assert error.identifier == f"{function.__name__}:{reason}", message
    assert error.argument == argument, message
    assert says in message, message
    assert not OCTAVE_WORDS.search(message), message
    assert isinstance(error, TypeError) == (reason == "notRealDouble")


CASES = [(plugin, place, row) for plugin, places in PLACES.items() for place in places
         for row in BAD]


@pytest.mark.parametrize("plugin, place, row", CASES,
                         ids=[f"{p}-{k}-{i}-{r[0]}" for i, (p, k, r) in enumerate(CASES)])
def test_bad_description(plugin, place, row, capsys):
    reason, description, says = row
    function = getattr(coupled_smo, plugin)
    call = ARGS[plugin]()
    name = list(function.__signature__.parameters)[place - 1]
    call[place - 1] = description
    refused(function, call, reason, place, says.replace("@", name))
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("plugin", PLACES)
def test_count_of_base_kernels(plugin):
    function = getattr(coupled_smo, plugin)
    names = list(function.__signature__.parameters)
    for place in PLACES[plugin]:
        for description, weights, says in COUNT:
            call = ARGS[plugin]()
            call[place - 1] = description
            if weights is not None:
                call[WEIGHTS[plugin] - 1] = weights
            refused(function, call, "kernelCountMismatch", place, says.replace("@", names[place - 1]))
    if len(PLACES[plugin]) == 2:
        call = ARGS[plugin]()
        call[0], call[1] = D, kernels(("rbf", 1), ("linear",))
        refused(function, call, "kernelCountMismatch", 2,
                "secondary_tensor describes 2 base kernels; it needs N = 1, as primary_tensor does")
        # The other tensor, an array, is sized by the description's N.
        call = ARGS[plugin]()
        call[0], call[WEIGHTS[plugin] - 1] = kernels(("rbf", 1), ("linear",)), np.ones(2)
        refused(function, call, "badTensorSize", 2, "it needs (4, 2, 4) or (4, 8)")


BUILDER_BAD = [row for row in BAD if row[0] != "badPoints" or "(S, d)" in row[2]]


@pytest.mark.parametrize("row", BUILDER_BAD, ids=[f"{i}-{r[0]}" for i, r in enumerate(BUILDER_BAD)])
def test_kernel_tensor_refuses(row):
    reason, description, says = row
    refused(coupled_smo.kernel_tensor, [description], reason, 1, says.replace("@", "K"))


def test_kernel_tensor_call_errors():
    refused(coupled_smo.kernel_tensor, [np.eye(4)], "badDescription", 1,
            "K is a double array; it needs a coupled_smo.Kernel or a dict with the keys 'points' "
            "and 'kernels'")
    with pytest.raises(TypeError):
        coupled_smo.kernel_tensor(D, D)
    with pytest.raises(coupled_smo.OutOfMemoryError) as raised:
        coupled_smo.kernel_tensor(points(np.ones((200000, 1))))
    assert str(raised.value) == ("kernel_tensor: could not allocate the tensor of shape "
                                 "(200000, 1, 200000)")
    assert raised.value.identifier == "kernel_tensor:outOfMemory"


def test_kernel_tensor_values():
    rng = np.random.default_rng(3)
    Y = rng.standard_normal((7, 3))
    gammas = [0.5, 2.0, 1e-3, 40.0]
    for K in (Kernel(Y, [("rbf", g) for g in gammas]),
              {"points": Y, "kernels": [["rbf", g] for g in gammas]}):
        T = coupled_smo.kernel_tensor(K)
        assert T.shape == (7, 4, 7) and T.flags.f_contiguous and T.dtype == np.float64
        for k, g in enumerate(gammas):
            d2 = np.array([[sum((Y[r, f] - Y[c, f]) ** 2 for f in range(3)) for c in range(7)]
                           for r in range(7)])
            expected = np.exp(-g * d2)
            assert np.all(np.abs(T[:, k, :] - expected) <= 2 * np.spacing(expected)), g
            assert np.array_equal(T[:, k, :], T[:, k, :].T) and np.all(np.diag(T[:, k, :]) == 1)
    # Small integers: every sum and power exact.
    Z = np.array([[1.0, -2, 0], [3, 1, -1], [0, 0, 2], [-1, 2, 2], [2, -3, 1]])
    poly = [(1, 0, 1), (2, -1, 2), (1, 3, 3), (-1, 1, 5), (1, 1, 7)]
    T = coupled_smo.kernel_tensor(Kernel(Z, [("linear",)] + [("poly", *q) for q in poly]))
    G = Z @ Z.T
    assert T.shape == (5, 6, 5) and np.array_equal(T[:, 0, :], G)
    for k, (a, c, n) in enumerate(poly):
        assert np.array_equal(T[:, k + 1, :], (a * G + c) ** n), (a, c, n)
    # Integer points convert exactly; N = 0 is an (S, 0, S) empty tensor.
    assert np.array_equal(coupled_smo.kernel_tensor(Kernel(Z.astype(int), [("linear",)]))[:, 0, :], G)
    assert coupled_smo.kernel_tensor(Kernel(Z, [])).shape == (5, 0, 5)
