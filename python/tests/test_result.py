"""The optimizers' Result as SciPy's OptimizeResult has it: x, nit, success,
status and message beside the info fields; objective_change against the
objective from the kernel matrix; and the warning nonFinitePair of a no_pair
stop that a value that is not finite caused, never of one that is sound."""

import warnings

import numpy as np
import pytest

import coupled_smo
from conftest import convex_problem


def grouped_q(args):
    """The kernel matrix of a grouped_optimizer call, column by column from
    grouped_gradient: with linear term 0, it returns -Q @ e_j."""
    T, si, bl, ci = args[:4]
    w, B, C = args[8:11]
    n = len(args[4])
    Q = np.empty((n, n))
    for j in range(n):
        e = np.zeros(n)
        e[j] = 1.0
        Q[:, j] = -coupled_smo.grouped_gradient(T, si, bl, ci, e, np.zeros(n), None, None, w, B, C)
    return Q


def with_run(args, max_iterations, tolerance):
    args = list(args)
    args[11], args[12] = float(max_iterations), tolerance
    return args


def test_the_optimize_result_fields():
    res = coupled_smo.grouped_optimizer(*convex_problem(B=6, C=2, N=2))
    assert res.stop == "tolerance"
    assert res.x is res.alpha
    assert type(res.iterations) is int and type(res.nit) is int and res.nit == res.iterations > 0
    assert res.success is True and res.status == 0
    assert isinstance(res.message, str) and res.message.endswith(".")
    # The call never sees the linear term: no objective is made up.
    assert "fun" not in res
    with pytest.raises(AttributeError):
        res.fun
    assert "There is no ``fun``" in coupled_smo.Result.__doc__


# The stalling problem of the Octave tests: an indefinite Q (weight -1).
STALLING = [np.array([[10.0, 6], [6, 10]]).reshape(2, 1, 2), [1, 1, 1], [0, 0, 0], [1, 1, 1],
            [0, 0, 0], [0, 0, 1], [-1, -1, -1], [1, 1, 1], [-1.0], 1, 1, np.inf, 0.0, 1]


@pytest.mark.parametrize("case, stop, status, success", [
    ("tolerance", "tolerance", 0, True),
    ("cap", "max_iterations", 1, False),
    ("solved", "no_pair", 2, True),
    ("upper", "no_pair", 2, True),
    ("stalled", "stalled", 3, False),
    ("time", "time_limit", 5, False),
])
def test_status_and_success_of_each_stop(case, stop, status, success):
    args = convex_problem(B=6, C=2, N=2)
    kwargs = {}
    if case == "cap":
        args = with_run(args, 5, -np.inf)
    elif case == "solved":
        args = with_run(args, 200000, 0.0)  # ends where no pair can gain
    elif case == "upper":
        args[4] = args[7]  # every variable on its upper bound
    elif case == "stalled":
        args = STALLING
    elif case == "time":
        kwargs["time_limit"] = 0
    res = coupled_smo.grouped_optimizer(*args, **kwargs)
    assert (res.stop, res.status, res.success) == (stop, status, success)
    assert res.message.endswith(".")


def test_objective_change_is_the_change_of_the_objective_from_q():
    args = convex_problem(B=6, C=2, N=2)
    Q = grouped_q(args)
    assert np.array_equal(Q, Q.T)
    alpha0, g0 = np.asarray(args[4]), np.asarray(args[5])
    p = g0 + Q @ alpha0

    def objective(a):
        return p @ a - 0.5 * (a @ Q @ a)

    for cap in [0, 1, 10, 2000]:
        res = coupled_smo.grouped_optimizer(*with_run(args, cap, 1e-8))
        change = objective(res.alpha) - objective(alpha0)
        scale = max(abs(objective(res.alpha)), abs(objective(alpha0)))
        assert abs(res.objective_change - change) <= 1e-12 * scale, (cap, res.objective_change,
                                                                     change)
        assert (res.objective_change == 0.0) == (cap == 0)
        assert res.objective_change >= 0.0


# Two variables in one group inside [0, 1] at 0.5, gradient [1, 0]: variable
# 0 would go up and variable 1 down (the messages count from 0, as Python
# does). grouped: Q = [[2, 1], [1, 2]]; coupled:
# Q = [[3, 2], [2, 2]] (both sample-level, gamma 1).
def two_variable_call(name, alpha=(0.5, 0.5), gradient=(1.0, 0.0), lb=(0.0, 0.0), ub=(1.0, 1.0),
                      w=1.0, kernel_nan=False):
    if name == "grouped_optimizer":
        T = np.array([[2.0, 1], [1, 2]]).reshape(2, 1, 2)
        if kernel_nan:
            T[0, 0, 0] = np.nan
        return [T, [1, 1], [1, 1], [1, 1], list(alpha), list(gradient), list(lb), list(ub), [w],
                1, 1, 10, 0.0, 1]
    primary = np.eye(2).reshape(2, 1, 2)
    if kernel_nan:
        primary[0, 0, 0] = np.nan
    secondary = 2.0 * np.eye(2).reshape(2, 1, 2)
    return [primary, secondary, [1, 1], [1, 1], [1], [1], list(alpha), list(gradient), list(lb),
            list(ub), [w], 1, 1, 1, 10, 0.0, 1]


NAN, INF = float("nan"), float("inf")
CASES = {
    "a NaN weight": (dict(w=NAN), "Q[1, 1] is nan"),
    "a NaN tensor diagonal entry": (dict(kernel_nan=True), "Q[0, 0] is nan"),
    "a NaN gradient": (dict(gradient=(1.0, NAN)), "variable 1 has the gradient nan"),
    "an Inf gradient to decrease": (dict(alpha=(0.0, 1.0), gradient=(1.0, INF)),
                                    "variable 1 has the gradient inf"),
    "a -Inf gradient to increase": (dict(alpha=(0.0, 1.0), gradient=(-INF, 0.0)),
                                    "variable 0 has the gradient -inf"),
    "stationary, NaN weight": (dict(gradient=(0.0, 0.0), w=NAN), None),
    "every variable fixed, NaN everywhere": (dict(gradient=(NAN, NAN), w=NAN, kernel_nan=True,
                                                  lb=(0.5, 0.5), ub=(0.5, 0.5)), None),
    "every variable at its upper bound": (dict(alpha=(1.0, 1.0), gradient=(NAN, 0.0), w=NAN),
                                          None),
}


@pytest.mark.parametrize("name", ["grouped_optimizer", "coupled_optimizer"])
@pytest.mark.parametrize("case", list(CASES))
def test_a_no_pair_stop_warns_only_when_a_value_that_is_not_finite_stood_in_the_way(name, case):
    change, says = CASES[case]
    args = two_variable_call(name, **change)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res = getattr(coupled_smo, name)(*args)
    ours = [w.message for w in caught if isinstance(w.message, coupled_smo.SolverWarning)
            and w.message.identifier == f"{name}:nonFinitePair"]
    assert res.stop == "no_pair" and res.iterations == 0
    assert np.array_equal(res.alpha, np.asarray(args[6 if name == "coupled_optimizer" else 4]))
    if says is None:
        assert not ours, ours[0].message
        assert res.success is True
    else:
        assert len(ours) == 1 and says in ours[0].message and "'no_pair'" in ours[0].message
        assert res.success is False and res.status == 2
        assert "not finite" in res.message


@pytest.mark.parametrize("name", ["grouped_optimizer", "coupled_optimizer"])
def test_the_warning_turned_error_ends_the_call(name):
    with warnings.catch_warnings():
        warnings.simplefilter("error", coupled_smo.SolverWarning)
        with pytest.raises(coupled_smo.SolverWarning) as raised:
            getattr(coupled_smo, name)(*two_variable_call(name, w=NAN))
    assert raised.value.identifier == f"{name}:nonFinitePair"
    # The same problem with a finite weight moves and does not warn.
    with warnings.catch_warnings():
        warnings.simplefilter("error", coupled_smo.SolverWarning)
        res = getattr(coupled_smo, name)(*two_variable_call(name))
    assert res.iterations > 0
