"""The docstrings, the signatures and the type stub say what the layer's
tables say: every input in order, every option under its keyword, every
result field; the examples in the docstrings run; a Result's repr never
prints a whole vector."""

import ast
import doctest
import pathlib

import numpy as np
import pytest

import coupled_smo
from coupled_smo import _solver

PLUGINS = list(_solver.plugins())
OPTIONS = [keyword for _, keyword, _ in _solver.options()]
STUB = pathlib.Path(coupled_smo.__file__).with_name("__init__.pyi")
SCIPY_FIELDS = ["x", "nit", "success", "status", "message"]


def places(table):
    return [name if name is not None else f"_{k + 1}" for k, name in enumerate(table["inputs"])]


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
    listed = [line.split()[1] for line in doc.split("Inputs, by position")[1].split("\n\n")[1].splitlines()]
    assert listed == [n if n is not None else "(not" for n in table["inputs"]]
    if table["optimizer"]:
        for keyword in OPTIONS:
            assert f"\n    {keyword} " in doc
        for field in ["alpha", *_solver.info_fields(), *SCIPY_FIELDS]:
            assert f"\n    {field} " in doc

    stub = ast.parse(STUB.read_text())
    (declared,) = [node for node in stub.body
                   if isinstance(node, ast.FunctionDef) and node.name == table["name"]]
    arguments = [a.arg for a in declared.args.args] + ["trailing"] + [
        a.arg for a in declared.args.kwonlyargs]
    assert arguments == expected


@pytest.mark.parametrize("name", [s["name"] for s in PLUGINS])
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
