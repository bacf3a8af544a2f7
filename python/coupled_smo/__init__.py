"""Grouped SMO for Python: the four plug-ins of coupled_smo on NumPy arrays.

``coupled_gradient``, ``coupled_optimizer``, ``grouped_gradient`` and
``grouped_optimizer`` take the inputs of the Octave plug-ins of the same
names, in the same order, run the same checks with the same identifiers, and
give the same bits and the same printed lines. ``help(coupled_smo.NAME)``
prints each one's usage: its inputs and options, the kernel rule, how a run
ends, the objective, continuing a run, the result fields and an example.
``Kernel`` describes a kernel by its points, in place of a tensor, and
``kernel_tensor`` builds the tensor a description stands for. The package
ships a type stub (``__init__.pyi``) and ``py.typed``.

Installing, on Debian with Debian's packages only (python3-numpy,
python3-pybind11, pybind11-dev, python3-pip, python3-venv), from the project
folder::

    /usr/bin/python3 -m venv --system-site-packages .venv
    .venv/bin/pip install --no-build-isolation ./python

Nothing is fetched; the extension is compiled without contraction into
fused multiply-adds, so its bits are those of the Octave plug-ins.

How the calls map to the Octave plug-ins::

    Octave                                 Python
    T(r, k, c), an S x N x S array         T[r, k, c], shape (S, N, S), e.g.
                                           np.stack([K1, ..., KN], axis=1); an
                                           (S, S) Gram matrix for N = 1;
                                           (S, N*S) as T.reshape(S, -1, order="F")
    tags: sample, component from 1         the same numbers (not 0-based)
    an n x 1 column                        a 1-D array of length n, or (n, 1); a
                                           (1, n) row is refused (notColumn)
    inputs by position                     the same positions, or keywords named
                                           as in help(); the gradients' places
                                           lower_bound and upper_bound are never
                                           read: None, or left out when the later
                                           inputs are keywords
    ..., quiet, 'CacheMB', 64              ..., quiet, cache_mb=64 (every option
                                           by its keyword; the Octave pairs, and
                                           a dict as the options struct, work too)
    [a, info] = coupled_optimizer(...)     res = coupled_optimizer(...), a Result:
                                           res.alpha, then every field of info
                                           by name, then SciPy's OptimizeResult
                                           fields x, nit, success, status,
                                           message (help(coupled_smo.Result))
    g = coupled_gradient(...), n x 1       a 1-D array of length n (res.gradient
                                           too)
    error('<plugin>:<reason>', ...)        coupled_smo.Error (a ValueError) with
                                           .identifier, .reason and .argument
                                           (from 1, in the Octave order);
                                           ElementClassError (also a TypeError)
                                           for notRealDouble, OutOfMemoryError
                                           (also a MemoryError) for outOfMemory
    warning('<plugin>:<reason>', ...)      a coupled_smo.SolverWarning with
                                           .identifier, also in its text
    messages: arguments by position        inputs by name, the extra inputs as
                                           trailing[0], ..., options as written
                                           (cache_mb=-1), shapes, nan and inf as
                                           NumPy writes them, elements and
                                           variables from 0
    progress lines through mexPrintf       written to sys.stdout line by line as
                                           they come (a terminal, Jupyter,
                                           contextlib.redirect_stdout)
    Ctrl-C: <plugin>:interrupted           KeyboardInterrupt within a fraction
                                           of a second, everything freed

The reasons of the errors and warnings are the Octave plug-ins' (their
coupled_smo_errors lists them): tooFewInputs, tooManyOutputs,
notRealDouble, emptyScalar, notScalar, notANumber, notFinite, outOfRange,
zeroGamma, layoutTooLarge, tooManyRows, notColumn, badTensorSize,
tooShort, badSampleIndex, badBlockLabel, badComponentIndex, badGroup,
badOption, outOfMemory, badDescription, badPoints, noFeatures,
nonFinitePoint, unknownKernel, badKernelParameters, kernelCountMismatch,
tooManyInputs; the warnings unknownOption, infeasibleStart,
gradientOutOfRange, nonFinitePair and simdUnavailable. Every input is
checked before any work, so a call that raises changes nothing.

Arrays. Anything NumPy turns into float64 exactly is taken: float64 arrays
in any order, integer, boolean and single-precision arrays, lists and
numbers. Complex, object and text arrays, sparse matrices, integers beyond
2**53 that a double cannot hold and masked arrays (whose mask would be
lost) are refused (notRealDouble). Trailing singleton dimensions count as
Octave counts them: an (n, 1, 1) array is the column (n, 1). A list of
dicts is a struct array: one dict in a list is an options struct, more are
badOption. No input is ever modified. A float64 tensor is read where it
lies, in Fortran order (as scipy.io.loadmat gives it) or in NumPy's default
C order, with the same bits either way and at the same speed; it is copied
once into Fortran order for the call when it is not contiguous (a strided
slice, say), and so is the C-order one of a coupled call's two tensors when
the other is not in C order (or is a description). The vectors are small
and are converted as needed.

Threads. Each call releases the GIL while it computes, so independent
solves run side by side on a concurrent.futures.ThreadPoolExecutor, each
with the bits it has alone; a call of threads=k keeps the GIL released for
the whole call while its own threads share the work, and the progress lines
and the check for Ctrl-C take the GIL back only for a moment. A call copies
every array it reads but the tensors (and a Kernel's points) before it
checks them, so another thread that writes into the caller's tags, groups,
alpha, gradient, bounds or weights during the call changes nothing in it;
the tensors are read where they lie. One Ctrl-C stops every call of the
process within a fraction of a second, each raising KeyboardInterrupt in
its own thread: on the main thread as Python's SIGINT handler says, on any
other thread when that handler is Python's default one (a SIGINT that a
handler of your own takes, or that is ignored, leaves them running; on
Windows they stop only at their limits). A process that exits while calls
run on other threads ends normally: those calls stop and their threads
never return to Python. The project's examples/python/ runs a
model-selection sweep on a thread pool (sweep_threads.py) and on
dask.distributed (sweep_dask.py).
"""

# This module only translates: it describes each argument to the solver
# layer (core/api/) the way the MEX host does, and raises what the layer
# reports. The functions, their arguments and keyword options, and the
# fields of the optimizers' result are all built from the layer's tables.

from __future__ import annotations

import inspect as _inspect
import sys as _sys
import warnings as _warnings

import numpy as _np

from . import _docs
from . import _solver

__all__ = [
    "Error",
    "ElementClassError",
    "OutOfMemoryError",
    "SolverWarning",
    "Result",
    "Kernel",
    "kernel_tensor",
    "coupled_gradient",
    "coupled_optimizer",
    "grouped_gradient",
    "grouped_optimizer",
]

__version__ = "0.1.0"


class Error(ValueError):
    """An error of a plug-in call.

    ``identifier`` is ``"<plugin>:<reason>"`` (for instance
    ``"coupled_optimizer:tooShort"``), the one the Octave plug-in raises for
    the same call; ``reason`` the part after the colon; ``argument`` the
    input the message is about, counted from 1 in the Octave order of the
    inputs (a keyword option as the name-value pair after the last input), 0
    when it names none; and ``str(error)`` the message, worded for Python:
    inputs by their parameter names, shapes as NumPy writes them
    (``"coupled_optimizer: gradient has 3 elements; it needs at least 6
    (n_vars)"``).
    """

    def __init__(self, identifier: str, message: str, argument: int = 0):
        super().__init__(message)
        self.identifier = identifier
        self.reason = identifier.split(":", 1)[-1]
        self.argument = argument
        self.message = message


class ElementClassError(Error, TypeError):
    """An :class:`Error` for an input of the wrong element class (reason
    ``notRealDouble``): complex, object or text where an array is read."""


class OutOfMemoryError(Error, MemoryError):
    """An :class:`Error` for an allocation that failed (reason
    ``outOfMemory``), NumPy's while an input is converted included; it is a
    ``MemoryError`` too."""


class SolverWarning(UserWarning):
    """A warning of a plug-in call (``<plugin>:unknownOption``); its
    ``identifier`` is in the text and in the attribute."""

    def __init__(self, identifier: str, message: str):
        super().__init__(f"{message} [{identifier}]")
        self.identifier = identifier
        self.message = message


class Result(dict):
    """What an optimizer returns: ``alpha``, the optimised copy of the
    caller's alpha with its shape, then every field of the Octave plug-ins'
    ``info`` under the same name (``iterations``, ``stop``, ``max_top``,
    ``gradient``, ``violation``, ``group_multiplier``, ``objective_change``),
    then the fields of SciPy's ``OptimizeResult``, as attributes and as keys,
    in that order. ``iterations`` is an int; the other numbers are floats, as
    in Octave; arrays are new NumPy arrays.

    The ``OptimizeResult`` fields:

    ``x``
        the same array object as ``alpha``.
    ``nit``
        the same int as ``iterations``.
    ``success``
        True when the run ended by its tolerance (``stop == 'tolerance'``) or
        with no pair at a point that meets the optimality conditions (``stop ==
        'no_pair'`` and, in every group, no variable that may increase has a
        larger gradient than one that may decrease, every gradient finite);
        False for every other stop.
    ``status``
        an int per stop: 0 ``'tolerance'``, 1 ``'max_iterations'``,
        2 ``'no_pair'``, 3 ``'stalled'``, 4 ``'cycled'``, 5 ``'time_limit'``.
    ``message``
        a sentence saying why the run ended.

    There is no ``fun``: the optimizers take the gradient p - Q @ alpha, never
    the linear term p, so the objective itself is not known to the call.
    With p at hand it is ``0.5 * (p + res.gradient) @ res.alpha``; its change
    over the call, which needs no p, is ``objective_change``."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self):
        return list(self.keys())

    def __repr__(self):
        width = max((len(k) for k in self), default=0)
        lines = [f"  {k.rjust(width)}: {_brief(v)}" for k, v in self.items()]
        return "Result(\n" + "\n".join(lines) + "\n)"


def _brief(value) -> str:
    # A vector as its length and a few elements, never in full.
    if isinstance(value, _np.ndarray):
        shape = "x".join(str(d) for d in value.shape) or "scalar"
        flat = value.ravel(order="F")
        if flat.size <= 4:
            shown = ", ".join(repr(float(x)) for x in flat)
        else:
            shown = ", ".join(repr(float(x)) for x in flat[:3]) + f", ..., {float(flat[-1])!r}"
        return f"array({shape}: [{shown}])"
    return repr(value)


# --- describing an argument to the layer --------------------------------------

_MaskedArray = _np.ma.MaskedArray
_EXACT_KINDS = "biuf"  # bool, integers, floats: NumPy's conversion may be exact


def _class_name(dtype: _np.dtype) -> str:
    return "logical" if dtype.kind == "b" else dtype.name


def _converts_exactly(array: _np.ndarray, converted: _np.ndarray) -> bool:
    kind, size = array.dtype.kind, array.dtype.itemsize
    if kind == "b" or (kind in "iu" and size <= 4) or (kind == "f" and size <= 8):
        return True
    if kind in "iu":
        # 64-bit integers: exact up to 2^53 in magnitude; beyond, compare
        # each value with its double as Python integers.
        flat, values = converted.ravel(), array.ravel()
        big = _np.abs(flat) >= 2.0**53
        return all(int(f) == int(i) for f, i in zip(flat[big], values[big]))
    # A wider float (long double): exact when it comes back unchanged (in
    # its own shape: a 0-d array converts to a 1-element one).
    back = converted.astype(array.dtype).reshape(array.shape)
    return bool(_np.array_equal(back, array, equal_nan=True))


def _shape_of(value):
    shape = getattr(value, "shape", None)
    return tuple(int(d) for d in shape) if shape is not None else (1, 1)


def _row_major_tensor(value):
    """A float64 tensor that the solver reads in place in C order: S x N x S,
    or S x S, C-contiguous and not also Fortran-contiguous (then either order
    reads the same); None for anything else."""
    if (not isinstance(value, _np.ndarray) or isinstance(value, _MaskedArray)
            or value.dtype != _np.float64):
        return None
    square = value.ndim == 2 and value.shape[0] == value.shape[1]
    if (value.ndim == 3 or square) and value.flags.c_contiguous and not value.flags.f_contiguous:
        return value
    return None


def _describe_tensors(described, tensors):
    """Each tensor as ("row_major", array) where it can be read so; when the
    two tensors of a call are in different orders, the C-order one is copied
    into Fortran order, since both must lie alike (and so is one beside a
    kernel description). A Kernel or a dict is described as a kernel
    description."""
    rows = {k: _row_major_tensor(value) for k, value in tensors.items()}
    if len(tensors) > 1 and any(r is None for r in rows.values()):
        rows = {k: None for k in rows}
    for k, value in tensors.items():
        if _is_description(value):
            described[k] = _describe_description(value)
        else:
            described[k] = ("row_major", rows[k]) if rows[k] is not None else _describe(value)


def _is_description(value):
    return isinstance(value, (Kernel, dict))


def _describe_description(value):
    """A Kernel or a dict as the layer's kernel description: a struct with
    its fields (a Kernel's points and kernels, a dict's keys in order), the
    kernels as a cell of cells, a list of tuples."""
    items = ([("points", value.points), ("kernels", value.kernels)] if isinstance(value, Kernel)
             else list(value.items()))
    fields = [(str(k), _describe_kernels(v) if k == "kernels" else _describe(v, 1))
              for k, v in items]
    return ("structure", "Kernel" if isinstance(value, Kernel) else "dict", False, False, (1, 1),
            fields)


def _describe_cell(value, elements):
    return ("cell", type(value).__name__, False, False, (len(value),), None, None, elements)


def _describe_kernels(kernels):
    """A list or tuple of base kernels as a cell whose elements are cells, each
    (name, parameters...) described element by element; anything else as
    itself, for the layer to refuse."""
    if not isinstance(kernels, (list, tuple)):
        return _describe(kernels, 1)
    return _describe_cell(kernels, [
        _describe_cell(k, [_describe(v, 1) for v in k]) if isinstance(k, (list, tuple))
        else _describe(k, 1) for k in kernels])


def _describe(value, depth=0):
    """The argument as the solver layer's description of an input: a float64
    array in Fortran order (read in place where it already is one), a str,
    or, for anything else, (element class, class name, complex, sparse,
    shape), with a dict's fields after them."""
    if isinstance(value, str):
        return value
    if isinstance(value, (list, tuple)) and value and all(isinstance(v, dict) for v in value):
        # A list of dicts is Octave's struct array: one dict is a struct, as
        # in Octave, and more are refused wherever they stand.
        if len(value) == 1:
            value = value[0]
        else:
            return ("structure", "struct", False, False, (1, len(value)))
    if isinstance(value, dict):
        # A struct, as an options struct is given in Octave; its fields are
        # described one level deep, as the MEX host does.
        fields = [(str(k), _describe(v, depth + 1)) for k, v in value.items()] if depth == 0 else []
        return ("structure", "struct", False, False, (1, 1), fields)
    if isinstance(value, _MaskedArray):
        # Its mask would be lost: the values under it would be read.
        dtype = value.dtype
        return ("other", f"masked {_class_name(dtype)}", dtype.kind == "c", False, value.shape)
    sparse = _sys.modules.get("scipy.sparse")
    if sparse is not None and sparse.issparse(value):
        complex_ = value.dtype.kind == "c"
        element = "double" if value.dtype in (_np.float64, _np.complex128) else "other_numeric"
        return (element, "double" if element == "double" else value.dtype.name, complex_, True,
                _shape_of(value))
    try:
        array = _np.asarray(value)
    except Exception:
        return ("other", type(value).__name__, False, False, _shape_of(value))
    dtype = array.dtype
    if dtype == _np.float64:
        return _np.asfortranarray(array)
    if dtype.kind in _EXACT_KINDS:
        converted = _np.asfortranarray(array, dtype=_np.float64)
        if _converts_exactly(array, converted):
            return converted
        first = float(array.flat[0]) if array.size and dtype.kind in "iu" else None
        return ("other_numeric", _class_name(dtype), False, False, array.shape, None, first)
    if dtype.kind == "c":
        if dtype == _np.complex128:
            return ("double", "double", True, False, array.shape)
        return ("other_numeric", dtype.name, True, False, array.shape)
    if dtype.kind in "US":
        return ("text" if array.ndim == 0 else "other", "char", False, False, array.shape)
    if dtype.kind == "O" and array.ndim == 0:
        return ("other", type(value).__name__, False, False, array.shape)
    return ("other", dtype.name, False, False, array.shape)


# --- the functions ------------------------------------------------------------

_MISSING = object()


class _Required:
    """The default the signatures show for an input that must be given but
    follows a place that may be left out (the gradients' bounds): Python can
    state no other signature that takes both the Octave order and keywords.
    Leaving the input out raises the layer's tooFewInputs ("B is missing")."""

    def __repr__(self):
        return "<required>"


_REQUIRED = _Required()
_OPTIONS = list(_solver.options())  # (name, keyword, what the value must be)
_INFO_FIELDS = list(_solver.info_fields())


class _Host:
    """What the layer reports, raised the Python way; by_keyword says of each
    input of the call's list whether the caller gave it by keyword, for the
    messages to name it as it was written."""

    def __init__(self, plugin: str, by_keyword=()):
        self.plugin = plugin
        self.by_keyword = list(by_keyword)

    def error(self, reason: str, argument: int, message: str) -> Error:
        kind = {"notRealDouble": ElementClassError,
                "outOfMemory": OutOfMemoryError}.get(reason, Error)
        return kind(f"{self.plugin}:{reason}", f"{self.plugin}: {message}", argument)

    def warning(self, reason: str, message: str) -> None:
        _warnings.warn(SolverWarning(f"{self.plugin}:{reason}", f"{self.plugin}: {message}"),
                       stacklevel=3)


def _input_list(name, inputs, parameters, optimizer, args, kwargs):
    """The call's input list, as the layer counts it: the plug-in's places
    (a missing one ends the list), then the keyword options as name-value
    pairs, then any extra positional inputs (read only by the optimizers);
    and for each input of the list whether it came by keyword."""
    places = len(inputs)
    slots = list(args[:places]) + [_MISSING] * max(0, places - len(args))
    slots = [_MISSING if v is _REQUIRED else v for v in slots]
    by_keyword = [False] * places
    extras = list(args[places:])
    options = []
    keywords = {keyword: option for option, keyword, _ in _OPTIONS} if optimizer else {}
    for key, value in kwargs.items():
        if key in parameters:
            position = parameters.index(key)
            if slots[position] is not _MISSING:
                raise TypeError(f"{name}() got multiple values for argument '{key}'")
            if value is not _REQUIRED:
                slots[position] = value
                by_keyword[position] = True
        elif key in keywords:
            if value is not None:
                options += [keywords[key], value]
        else:
            raise TypeError(f"{name}() got an unexpected keyword argument '{key}'")
    given = [k for k, v in enumerate(slots) if v is not _MISSING]
    count = given[-1] + 1 if given else 0
    for k in range(count):
        if slots[k] is _MISSING:
            if inputs[k] is not None:
                count = k
                break
            slots[k] = None  # a place that is never read may be left out
    if count < places:
        return slots[:count], by_keyword[:count]
    trailing = options + extras if optimizer else []
    return slots + trailing, by_keyword + [True] * len(options) + [False] * len(extras)


def _parameters(parameters, inputs, optimizer):
    """The signature's parameters: every place in the Octave order, by the
    name it takes as a keyword. A place never read (the gradients' bounds)
    defaults to None, so the inputs after it, which must be given, show the
    default <required>: a call may leave them out only to be told so. Then
    *trailing, the extra inputs (the optimizers read them as name-value
    options), and the optimizers' keyword options."""
    listed = []
    optional_before = False
    for parameter, input_name in zip(parameters, inputs):
        if input_name is None:
            default, optional_before = None, True
        else:
            default = _REQUIRED if optional_before else _inspect.Parameter.empty
        listed.append(_inspect.Parameter(parameter, _inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                         default=default))
    listed.append(_inspect.Parameter("trailing", _inspect.Parameter.VAR_POSITIONAL))
    if optimizer:
        listed += [_inspect.Parameter(keyword, _inspect.Parameter.KEYWORD_ONLY, default=None)
                   for _, keyword, _ in _OPTIONS]
    return _inspect.Signature(listed)


def _describe_call(call, inputs, optimizer):
    described = []
    tensors = {}
    for k, value in enumerate(call):
        reads = inputs[k] is not None if k < len(inputs) else optimizer
        if reads and k < len(inputs) and inputs[k].endswith("tensor"):
            tensors[k] = value
            described.append(None)
        else:
            described.append(_describe(value) if reads else None)
    _describe_tensors(described, tensors)
    return described


def _make(table):
    name = table["name"]
    inputs = list(table["inputs"])
    parameters = list(table["parameters"])
    optimizer = table["optimizer"]
    outputs = 2 if optimizer else 1

    def plugin(*args, **kwargs):
        call, by_keyword = _input_list(name, inputs, parameters, optimizer, args, kwargs)
        host = _Host(name, by_keyword)
        try:
            described = _describe_call(call, inputs, optimizer)
        except MemoryError:
            raise host.error("outOfMemory", 0,
                             "could not allocate the float64 copies of the inputs") from None
        made = _solver.call(name, described, outputs, host)
        if not optimizer:
            return made
        alpha, info, (status, success, message) = made
        result = Result(alpha=alpha)
        result.update(info)
        result.update(x=alpha, nit=result["iterations"], success=success, status=status,
                      message=message)
        return result

    plugin.__name__ = plugin.__qualname__ = name
    plugin.__module__ = __name__
    plugin.__signature__ = _parameters(parameters, inputs, optimizer)
    plugin.__doc__ = _docs.docstring(name, inputs, optimizer, _OPTIONS, _INFO_FIELDS, parameters)
    return plugin


_PLUGINS = {table["name"]: _make(table) for table in _solver.plugins()}
globals().update(_PLUGINS)


class Kernel:
    __doc__ = _docs.KERNEL

    __slots__ = ("points", "kernels")

    def __init__(self, points, kernels):
        self.points = points
        self.kernels = kernels

    def __repr__(self):
        shape = "x".join(str(d) for d in _shape_of(self.points))
        return f"Kernel(points: {shape}, kernels: {self.kernels!r})"


def kernel_tensor(K):
    host = _Host("kernel_tensor")
    if not _is_description(K):
        described = _describe(K)
    else:
        try:
            described = _describe_description(K)
        except MemoryError:
            raise host.error("outOfMemory", 0,
                             "could not allocate the float64 copies of the inputs") from None
    return _solver.kernel_tensor(described, host)


kernel_tensor.__doc__ = _docs.KERNEL_TENSOR
