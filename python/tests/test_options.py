"""Every trailing option of the optimizers works under its Python name, a
keyword argument: the same bits and printed lines as the Octave form
(the name-value pair after the last input), None as if not given, and a bad
value refused with the layer's badOption."""

import contextlib
import io

import numpy as np
import pytest

import coupled_smo
from coupled_smo import _solver
from conftest import INSTANCES, Instance, assert_same_bits

# A value that changes something, for each option's keyword; every option of
# the layer's table must have one here.
VALUES = {"cache_mb": 0.002, "print_every": 7, "threads": 3, "time_limit": 0.0}
BAD = {"cache_mb": -1.0, "print_every": 0.5, "threads": 1.5, "time_limit": -1.0}
OPTIONS = list(_solver.options())


def test_every_option_has_a_case():
    assert sorted(keyword for _, keyword, _ in OPTIONS) == sorted(VALUES) == sorted(BAD)


def run(function, *args, **kwargs):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        result = function(*args, **kwargs)
    return result, printed.getvalue()


@pytest.mark.parametrize("plugin", ["coupled_optimizer", "grouped_optimizer"])
@pytest.mark.parametrize("name, keyword, needs", OPTIONS)
def test_option_by_keyword(plugin, name, keyword, needs):
    stored = Instance(next(p for p in INSTANCES if p.stem.startswith(plugin)))
    function = getattr(coupled_smo, plugin)
    places = len(function.__signature__.parameters) - 1 - len(OPTIONS)
    args = stored.inputs[:places]
    octave_form, octave_text = run(function, *args, name, VALUES[keyword])
    python_form, python_text = run(function, *args, **{keyword: VALUES[keyword]})
    assert python_text == octave_text
    for field in octave_form:
        if isinstance(octave_form[field], str):
            assert python_form[field] == octave_form[field]
        else:
            assert_same_bits(python_form[field], octave_form[field], field)
    unset, unset_text = run(function, *args, **{keyword: None})
    plain, plain_text = run(function, *args)
    assert unset_text == plain_text
    assert_same_bits(unset.alpha, plain.alpha)
    with pytest.raises(coupled_smo.Error) as raised:
        function(*args, **{keyword: BAD[keyword]})
    assert raised.value.identifier == f"{plugin}:badOption"
    # The keyword as the caller wrote it; the argument is the value's place
    # in the Octave form, the pair after the last input.
    assert str(raised.value) == (f"{plugin}: {keyword}={BAD[keyword]:g} is not allowed; "
                                 f"it needs {needs}")
    assert raised.value.argument == places + 2


def test_print_every_prints_every_kth_line_and_the_last(capsys):
    stored = Instance(next(p for p in INSTANCES if p.stem == "coupled_optimizer_cached"))
    lines = stored.text.splitlines(keepends=True)
    coupled_smo.coupled_optimizer(*stored.inputs, print_every=50)
    assert capsys.readouterr().out == "".join(lines[::50] + [lines[-1]])


def test_keyword_options_come_before_extra_inputs():
    stored = Instance(next(p for p in INSTANCES if p.stem == "grouped_optimizer_max_iterations"))
    reference = coupled_smo.grouped_optimizer(*stored.inputs[:13], 1.0, "CacheMB", 1.0)
    result = coupled_smo.grouped_optimizer(*stored.inputs[:13], 1.0, "PrintEvery", 3.0, cache_mb=1)
    assert_same_bits(result.alpha, reference.alpha)
    with pytest.raises(coupled_smo.Error, match="trailing\\[0\\] \\(not a str\\) is not an option name") as raised:
        coupled_smo.grouped_optimizer(*stored.inputs[:13], 1.0, 7.0, cache_mb=1)
    assert raised.value.argument == 17


def test_options_as_a_dict_like_an_octave_struct():
    stored = Instance(next(p for p in INSTANCES if p.stem == "coupled_optimizer_cached"))
    args, text = stored.inputs[:17], stored.text
    lines = text.splitlines(keepends=True)
    reference, printed = run(coupled_smo.coupled_optimizer, *args, print_every=40, cache_mb=0.002)
    as_struct, struct_printed = run(coupled_smo.coupled_optimizer, *args,
                                    {"printevery": 40, "CacheMB": 0.002})
    assert struct_printed == printed == "".join(lines[::40] + [lines[-1]])
    assert_same_bits(as_struct.alpha, reference.alpha)
    # Pairs after the struct override its fields.
    _, overridden = run(coupled_smo.coupled_optimizer, *args, {"PrintEvery": 3}, "PrintEvery", 40)
    assert overridden == printed
    with pytest.warns(coupled_smo.SolverWarning) as caught:
        run(coupled_smo.coupled_optimizer, *args, {"Cache": 1})
    assert [w.message.identifier for w in caught] == ["coupled_optimizer:unknownOption"]
    with pytest.raises(coupled_smo.ElementClassError, match="is a struct array"):
        coupled_smo.coupled_optimizer(*args[:6], {"a": 1}, *args[7:])
