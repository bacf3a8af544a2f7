"""The docstrings, the signatures and the type stub say what the layer's
tables say: every input in order, every option under its keyword, every
result field; the signatures are ones Python can state, and bind exactly the
calls the functions take; the examples in the docstrings run; the kernel
rule, the objective and the thread rule are what the calls do; a Result's
repr never prints a whole vector."""

import ast
import doctest
import inspect
import pathlib
import pydoc
import re
import warnings

import numpy as np
import pytest

import coupled_smo
from conftest import ROOT, assert_same_bits
from coupled_smo import _solver

PLUGINS = list(_solver.plugins())
OPTIONS = [keyword for _, keyword, _ in _solver.options()]
STUB = pathlib.Path(coupled_smo.__file__).with_name("__init__.pyi")
SCIPY_FIELDS = ["x", "nit", "success", "status", "message"]


def places(table):
    return list(table["parameters"])


def stub_arguments(declared):
    return ([a.arg for a in declared.args.args] + (["trailing"] if declared.args.vararg else [])
            + [a.arg for a in declared.args.kwonlyargs])


@pytest.mark.parametrize("table", PLUGINS, ids=[s["name"] for s in PLUGINS])
def test_signature_docstring_and_stub_follow_the_tables(table):
    function = getattr(coupled_smo, table["name"])
    parameters = function.__signature__.parameters
    expected = places(table) + ["trailing"] + (OPTIONS if table["optimizer"] else [])
    assert list(parameters) == expected

    doc = function.__doc__
    first = " ".join(doc.split("\n\n")[1].split())
    assert "T[r, k, c] exactly as T(r, k, c)" in first and "(S, N, S)" in first
    assert "(S, S) Gram matrix stands for N = 1" in first and "count from 1" in first
    rows = doc.split("Inputs, by position")[1].split("\n\n")[1].splitlines()
    listed = [line.split()[1] for line in rows if line.split()[0].isdigit()]
    assert listed == places(table)
    if table["optimizer"]:
        for keyword in OPTIONS:
            assert f"\n    {keyword} " in doc
        for field in ["alpha", *_solver.info_fields(), *SCIPY_FIELDS]:
            assert f"\n    {field} " in doc

    stub = ast.parse(STUB.read_text())
    declared = [node for node in stub.body
                if isinstance(node, ast.FunctionDef) and node.name == table["name"]]
    assert stub_arguments(declared[0]) == expected
    if None not in table["inputs"]:
        assert len(declared) == 1
        return
    # A gradient: every input in the Octave order, or the places never read
    # left out and the inputs after them by keyword only.
    last_unread = max(k for k, n in enumerate(table["inputs"]) if n is None)
    assert len(declared) == 2
    assert all(d.decorator_list and d.decorator_list[0].id == "overload" for d in declared)
    assert not declared[0].args.defaults
    second = declared[1].args
    assert [a.arg for a in second.args] == places(table)[:last_unread + 1]
    assert [a.arg for a in second.kwonlyargs] == places(table)[last_unread + 1:]
    assert len(second.defaults) == table["inputs"].count(None) and second.vararg is None
    assert all(d is None for d in second.kw_defaults)  # none of them optional


# Every signature is one Python can state: no parameter without a default
# after one with (Signature checks that itself), and so help() shows it.
@pytest.mark.parametrize("table", PLUGINS, ids=[s["name"] for s in PLUGINS])
def test_signatures_are_valid_python(table):
    function = getattr(coupled_smo, table["name"])
    signature = function.__signature__
    assert inspect.Signature(list(signature.parameters.values())) == signature
    positional = [p for p in signature.parameters.values()
                  if p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD]
    defaults = [p.default is not inspect.Parameter.empty for p in positional]
    assert defaults == sorted(defaults)  # no default before a required one
    shown = pydoc.render_doc(function, renderer=pydoc.plaintext).splitlines()[2]
    assert shown == f"{table['name']}{signature}"
    for k, name in enumerate(table["inputs"]):
        if name is None:  # the place of the optimizer's bound, never read
            assert positional[k].name in ("lower_bound", "upper_bound")
            assert positional[k].default is None
    if None in table["inputs"]:
        assert "base_weights=<required>" in shown and "B=<required>" in shown


def _gradient_calls(name):
    """Calls of a gradient: (how it is called, positional inputs, keywords,
    whether the function takes it)."""
    from conftest import gram_problem

    P, S2 = gram_problem()
    if name == "coupled_gradient":
        head = [P, S2, [1, 2, 1, 1, 2, 1], [1, 1, 1], [0, 0, 1], np.full(6, 0.5),
                [1, -1, 0.5, -0.5, 2, 0]]
        tail = {"base_weights": [1.0], "B": 2, "C": 1, "gamma": 2}
    else:
        head = [P, [1, 2, 1, 2], [1, 1, 1, 1], [1, 1, 1, 1], np.full(4, 0.5), [1, -1, 0.5, -0.5]]
        tail = {"base_weights": [1.0], "B": 2, "C": 1}
    names = places(next(t for t in PLUGINS if t["name"] == name))
    every = dict(zip(names, head), lower_bound=None, upper_bound=None, **tail)
    values = list(tail.values())
    return [
        ("positional", head + [None, None] + values, {}, True),
        ("positional, extra inputs", head + [None, None] + values + ["extra", 3], {}, True),
        ("keywords, bounds left out", [], {k: v for k, v in every.items() if "bound" not in k}, True),
        ("keywords, bounds given", [], every, True),
        ("mixed, bounds left out", head, tail, True),
        ("mixed, bounds by position", head + [np.zeros(3), np.ones(3)], tail, True),
        ("mixed, one bound by position", head + [None], tail, True),
        ("mixed, a bound by keyword", head, dict(tail, upper_bound=7), True),
        ("mixed, the last by keyword", head + [None, None] + values[:-1],
         {names[-1]: values[-1]}, True),
        ("a bound twice", head + [None], dict(tail, lower_bound=None), False),
        ("an input twice", head + [None, None] + values, {names[0]: P}, False),
        ("an unknown keyword", head + [None, None] + values, {"Tensor": P}, False),
        ("an option keyword", head + [None, None] + values, {"cache_mb": 1}, False),
        ("the old name of a bound's place", head, dict(tail, **{f"_{len(head) + 1}": None}), False),
        ("an input after the bounds by position and keyword",
         head + [None, None, values[0]], tail, False),
        ("mixed, a read input and a bound by keyword", head[:-1],
         dict(tail, **{names[len(head) - 1]: head[-1], "lower_bound": None}), True),
    ]


def _optimizer_calls(name):
    from conftest import convex_problem

    args = convex_problem(B=3, C=1, N=1)
    names = places(next(t for t in PLUGINS if t["name"] == name))
    return [
        ("positional", args, {}, True),
        ("positional, options as pairs", args + ["CacheMB", 1.0], {}, True),
        ("positional, options by keyword", args, {"cache_mb": 1.0, "print_every": 5}, True),
        ("keywords", [], dict(zip(names, args)), True),
        ("mixed", args[:5], dict(zip(names[5:], args[5:]), time_limit=10.0), True),
        ("an option dict", args + [{"CacheMB": 1.0}], {}, True),
        ("an input twice", args, {"alpha": args[4]}, False),
        ("an unknown keyword", args, {"CacheMB": 1.0}, False),
    ]


CALLS = [(name, *call) for name in ("coupled_gradient", "grouped_gradient")
         for call in _gradient_calls(name)] + [
            ("grouped_optimizer", *call) for call in _optimizer_calls("grouped_optimizer")]


# inspect.signature(f).bind accepts exactly the calls f takes: valid
# positional, keyword and mixed calls run, and Python's own call errors (an
# input twice, an unknown keyword) are refused by both with a TypeError.
@pytest.mark.parametrize("name, how, args, kwargs, takes", CALLS,
                         ids=[f"{c[0]}-{c[1]}" for c in CALLS])
def test_signature_binds_the_calls_the_function_takes(name, how, args, kwargs, takes):
    function = getattr(coupled_smo, name)
    signature = inspect.signature(function)
    if takes:
        signature.bind(*args, **kwargs)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", coupled_smo.SolverWarning)
            function(*args, **kwargs)
    else:
        with pytest.raises(TypeError):
            signature.bind(*args, **kwargs)
        with pytest.raises(TypeError) as raised:
            function(*args, **kwargs)
        assert not isinstance(raised.value, coupled_smo.Error)


# The bounds' places of a gradient are accepted under the optimizer's names
# and ignored: the result has the bits of the call without them.
def test_gradient_bounds_are_accepted_and_ignored():
    calls = _gradient_calls("grouped_gradient")
    plain = coupled_smo.grouped_gradient(*calls[0][1])
    for how, args, kwargs, takes in calls:
        if takes:
            assert coupled_smo.grouped_gradient(*args, **kwargs).tobytes() == plain.tobytes(), how


# A required input left out after a place that may be left out binds (Python
# cannot state it otherwise: the signature shows <required>) and the layer
# names it, as it does for every missing input.
@pytest.mark.parametrize("name", ["coupled_gradient", "grouped_gradient"])
def test_a_required_input_left_out_is_named(name):
    positional, keywords = _gradient_calls(name)[4][1:3]
    keywords = dict(keywords)
    del keywords["B"]
    inspect.signature(getattr(coupled_smo, name)).bind(*positional, **keywords)
    with pytest.raises(coupled_smo.Error, match=f"^{name}: B is missing$") as raised:
        getattr(coupled_smo, name)(*positional, **keywords)
    assert raised.value.identifier == f"{name}:tooFewInputs"


@pytest.mark.parametrize("name", [s["name"] for s in PLUGINS] + ["kernel_tensor"])
def test_docstring_example_runs(name):
    function = getattr(coupled_smo, name)
    finder = doctest.DocTestFinder(recurse=False)
    (test,) = finder.find(function, name, globs={})
    assert test.examples
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0


def test_stub_and_marker_are_installed():
    assert STUB.is_file() and STUB.with_name("py.typed").is_file()


def test_stub_declares_every_result_field_in_order():
    stub = ast.parse(STUB.read_text())
    (result,) = [node for node in stub.body
                 if isinstance(node, ast.ClassDef) and node.name == "Result"]
    declared = [node.target.id for node in result.body if isinstance(node, ast.AnnAssign)]
    assert declared == ["alpha", *_solver.info_fields(), *SCIPY_FIELDS]


def test_result_repr_shows_no_whole_vector():
    result = coupled_smo.Result(alpha=np.arange(1000.0), iterations=3.0, stop="tolerance",
                                gradient=np.zeros((1000, 1)))
    text = repr(result)
    assert "alpha: array(1000: [0.0, 1.0, 2.0, ..., 999.0])" in text
    assert "gradient: array(1000x1: [0.0, 0.0, 0.0, ..., 0.0])" in text
    assert "stop: 'tolerance'" in text and "iterations: 3.0" in text
    assert "500.0" not in text
    assert result.alpha is result["alpha"] and list(result)[:2] == ["alpha", "iterations"]
    with pytest.raises(AttributeError):
        result.nothing


@pytest.mark.parametrize("name", ["Kernel", "kernel_tensor"])
def test_description_docstrings_state_the_form_and_the_formulas(name):
    doc = " ".join(getattr(coupled_smo, name).__doc__.split())
    for text in ['("rbf", gamma) exp(-gamma*||x - y||^2)', '("linear",) x @ y',
                 '("poly", a, c, degree) (a*(x @ y) + c)**degree', "in ascending order from +0.0",
                 "b**3 = b*(b*b)", "less than 1 ulp", "C*(p-1) + m - 1"]:
        assert text in doc, text
    for table in PLUGINS:
        assert "coupled_smo.Kernel(points, kernels)" in " ".join(
            getattr(coupled_smo, table["name"]).__doc__.split())


def rule_of_the_docstring(name):
    """The four cases that help(coupled_smo.NAME) writes under "The kernel",
    by the levels (i sample-level, j sample-level) they are for."""
    rows = re.findall(r"\n    (i[^:\n]*(?:level|-)):\s+([^\n]+)", getattr(coupled_smo, name).__doc__)
    assert len(rows) == 4
    cases = {}
    for label, written in rows:
        both = "both component" in label
        cases[(not both and "i component" not in label, not both and "j component" not in label)] = written
    return cases


def q_by_the_rule(cases, T, si, bl, ci, w, B, C, n):
    """Q[i, j] for positions 0..n-1 (within a half), each case evaluated as
    written, the weighted terms added in ascending k."""
    Q = np.zeros((n, n))
    for i in range(n):
        for j in range(n):
            if int(bl[i]) != int(bl[j]):
                continue
            tags = dict(B=B, C=C, p_i=int(si[i]), p_j=int(si[j]), q_i=int(ci[i]), q_j=int(ci[j]))
            entry = 0.0
            for k in range(len(w)):
                entry = entry + w[k] * eval(cases[(i < B, j < B)], dict(tags, T=T, k=k))
            Q[i, j] = entry
    return Q


# The kernel rules of the docstrings give, to the bit, the columns
# -coupled_gradient(..., e_j, 0, ...) and -grouped_gradient(...); the
# objective as written matches p @ a - a @ Q @ a / 2 of that Q, and
# objective_change the objective's change.
def test_the_kernel_rule_and_the_objective_as_written():
    rng = np.random.default_rng(11)
    B, C, N, gamma = 3, 2, 2, 3.0
    S = B * (C + 1)
    h, n = S, 2 * S
    R1, R2 = rng.standard_normal((S, N, S)), rng.standard_normal((S, N, S))
    w = rng.random(N) + 0.5
    si = np.concatenate([rng.permutation(B) + 1, rng.integers(1, B + 1, h - B)]) + 0.7
    ci = rng.integers(1, C + 1, h) + 0.2
    bl = 1.0 + (rng.random(h) < 0.2)
    tags = [np.tile(t, 2) for t in (si, bl, ci)]
    single = rule_of_the_docstring("grouped_optimizer")
    coupled = rule_of_the_docstring("coupled_optimizer")
    split = re.search(r"Q\[i, j\] = ([^\n]*?)\s+when i < h and j < h\n\s+Q\[i, j\] = ([^\n]*?)"
                      r"\s+otherwise", coupled_smo.coupled_optimizer.__doc__).groups()
    split = [re.sub(r"\b([ij])'", r"\1p", written) for written in split]

    def coupled_q(P, S2):
        K1, K2 = (q_by_the_rule(coupled, T, si, bl, ci, w, B, C, h) for T in (P, S2))
        Q = np.zeros((n, n))
        for i in range(n):
            for j in range(n):
                names = dict(K1=K1, K2=K2, gamma=gamma, i=i, j=j, ip=i % h, jp=j % h)
                Q[i, j] = eval(split[0] if i < h and j < h else split[1], names)
        return Q

    G = q_by_the_rule(single, R1, si, bl, ci, w, B, C, S)
    Q = coupled_q(R1, R2)
    for j, e in enumerate(np.eye(n)):
        # 0.0 - g, not -g: an entry 0 gives g = +0.0, whose column entry is +0.0.
        assert_same_bits(0.0 - coupled_smo.coupled_gradient(R1, R2, *tags, e, np.zeros(n), None,
                                                            None, w, B, C, gamma), Q[:, j], f"column {j}")
        if j < S:
            assert_same_bits(0.0 - coupled_smo.grouped_gradient(R1, si, bl, ci, e[:S], np.zeros(S),
                                                                None, None, w, B, C), G[:, j],
                             f"column {j}")

    # A run on symmetric tensors, whose Q is symmetric.
    P, S2 = R1 + R1.transpose(2, 1, 0), R2 + R2.transpose(2, 1, 0)
    Q = coupled_q(P, S2)
    alpha, p = rng.random(n), rng.standard_normal(n)
    groups = np.concatenate([si, si + B])
    g = coupled_smo.coupled_gradient(P, S2, *tags, alpha, p, None, None, w, B, C, gamma)
    res = coupled_smo.coupled_optimizer(P, S2, groups, *tags, alpha, g, np.zeros(n), np.ones(n),
                                        w, B, C, gamma, 30, -np.inf, 1)
    written = re.search(r"reached is\n\n    ([^\n]+)\n", coupled_smo.coupled_optimizer.__doc__)
    f = eval(written.group(1), dict(p=p, res=res))
    assert f == pytest.approx(p @ res.alpha - res.alpha @ Q @ res.alpha / 2, rel=1e-12)
    assert res.objective_change == pytest.approx(f - (p @ alpha - alpha @ Q @ alpha / 2), rel=1e-10)


# The thread rule the help texts and the docstrings state is the layer's.
def test_the_thread_rule_as_written_is_the_layers():
    header = (ROOT / "core" / "api" / "thread_rule.hpp").read_text()
    value = {name: re.search(rf"\b{name} = (\d+);", header).group(1)
             for name in ("kThreadedVariables", "kVariablesPerThread", "kVariablesPerCachedThread")}
    stated = (f"one below {value['kThreadedVariables']} variables, at most one per "
              f"{value['kVariablesPerThread']} variables (per {value['kVariablesPerCachedThread']}")
    texts = {f"help {name}": "\n".join(line.lstrip("%") for line in
                                        (ROOT / "mfiles" / f"{name}.m").read_text().splitlines())
             for name in ("coupled_optimizer", "grouped_optimizer")}
    texts.update({f"{name}.__doc__": getattr(coupled_smo, name).__doc__
                  for name in ("coupled_optimizer", "grouped_optimizer")})
    for where, text in texts.items():
        text = " ".join(text.split())
        assert stated in text, where
        assert re.findall(r"moves the (\d+)", text) == [value["kThreadedVariables"]], where


# help(coupled_smo) names every reason of an error or a warning the layer
# raises (an interrupt is Python's KeyboardInterrupt).
def test_the_module_docstring_names_every_reason():
    call = (r'(?:\bfail\w*\s*\((?:[^,"()]*,)?|\braise_error\s*\(\s*\w+\s*,|\bmake_diagnostic\s*\('
            r'|\bmake_warning\s*\(|\bwarning\s*\()\s*"(\w+)"')
    raised = set()
    for source in (ROOT / "core" / "api").glob("*.hpp"):
        raised.update(re.findall(call, source.read_text()))
    assert len(raised) >= 30
    missing = [r for r in sorted(raised - {"interrupted"}) if not re.search(rf"\b{r}\b", coupled_smo.__doc__)]
    assert not missing
