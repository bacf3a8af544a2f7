# Type stub of coupled_smo. The functions are built at import from the solver
# layer's tables; tests/test_docs.py checks that these signatures list the
# same inputs, in the same order, and the same keyword options. Each gradient
# has two forms: every input in the Octave order (the bounds' places, never
# read, included), or the bounds' places left out and the inputs after them
# by keyword; at run time its signature shows those inputs as <required>.
from typing import Any, Mapping, Optional, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

ArrayLike = npt.ArrayLike

class Kernel:
    points: Any
    kernels: Any
    def __init__(self, points: ArrayLike, kernels: Sequence[Sequence[Any]]) -> None: ...

# A tensor, or a kernel description in its place.
TensorLike = Union[ArrayLike, Kernel, Mapping[str, Any]]

def kernel_tensor(K: Union[Kernel, Mapping[str, Any]]) -> npt.NDArray[np.float64]: ...

class Error(ValueError):
    identifier: str
    reason: str
    argument: int
    message: str
    def __init__(self, identifier: str, message: str, argument: int = ...) -> None: ...

class ElementClassError(Error, TypeError): ...

class OutOfMemoryError(Error, MemoryError): ...

class SolverWarning(UserWarning):
    identifier: str
    message: str
    def __init__(self, identifier: str, message: str) -> None: ...

class Result(dict[str, Any]):
    alpha: npt.NDArray[np.float64]
    iterations: int
    stop: str
    max_top: float
    gradient: npt.NDArray[np.float64]
    violation: float
    group_multiplier: npt.NDArray[np.float64]
    objective_change: float
    x: npt.NDArray[np.float64]
    nit: int
    success: bool
    status: int
    message: str
    def __getattr__(self, name: str) -> Any: ...

@overload
def coupled_gradient(
    primary_tensor: TensorLike,
    secondary_tensor: TensorLike,
    sample_index: ArrayLike,
    block_label: ArrayLike,
    component_index: ArrayLike,
    alpha: ArrayLike,
    linear_term: ArrayLike,
    lower_bound: Any,
    upper_bound: Any,
    base_weights: ArrayLike,
    B: ArrayLike,
    C: ArrayLike,
    gamma: ArrayLike,
    *trailing: Any,
) -> npt.NDArray[np.float64]: ...
@overload
def coupled_gradient(
    primary_tensor: TensorLike,
    secondary_tensor: TensorLike,
    sample_index: ArrayLike,
    block_label: ArrayLike,
    component_index: ArrayLike,
    alpha: ArrayLike,
    linear_term: ArrayLike,
    lower_bound: Any = ...,
    upper_bound: Any = ...,
    *,
    base_weights: ArrayLike,
    B: ArrayLike,
    C: ArrayLike,
    gamma: ArrayLike,
) -> npt.NDArray[np.float64]: ...
def coupled_optimizer(
    primary_tensor: TensorLike,
    secondary_tensor: TensorLike,
    group_index: ArrayLike,
    sample_index: ArrayLike,
    block_label: ArrayLike,
    component_index: ArrayLike,
    alpha: ArrayLike,
    gradient: ArrayLike,
    lower_bound: ArrayLike,
    upper_bound: ArrayLike,
    base_weights: ArrayLike,
    B: ArrayLike,
    C: ArrayLike,
    gamma: ArrayLike,
    max_iterations: ArrayLike,
    tolerance: ArrayLike,
    quiet: ArrayLike,
    *trailing: Any,
    cache_mb: Optional[float] = ...,
    print_every: Optional[float] = ...,
    threads: Optional[int] = ...,
    time_limit: Optional[float] = ...,
) -> Result: ...
@overload
def grouped_gradient(
    tensor: TensorLike,
    sample_index: ArrayLike,
    block_label: ArrayLike,
    component_index: ArrayLike,
    alpha: ArrayLike,
    linear_term: ArrayLike,
    lower_bound: Any,
    upper_bound: Any,
    base_weights: ArrayLike,
    B: ArrayLike,
    C: ArrayLike,
    *trailing: Any,
) -> npt.NDArray[np.float64]: ...
@overload
def grouped_gradient(
    tensor: TensorLike,
    sample_index: ArrayLike,
    block_label: ArrayLike,
    component_index: ArrayLike,
    alpha: ArrayLike,
    linear_term: ArrayLike,
    lower_bound: Any = ...,
    upper_bound: Any = ...,
    *,
    base_weights: ArrayLike,
    B: ArrayLike,
    C: ArrayLike,
) -> npt.NDArray[np.float64]: ...
def grouped_optimizer(
    tensor: TensorLike,
    sample_index: ArrayLike,
    block_label: ArrayLike,
    component_index: ArrayLike,
    alpha: ArrayLike,
    gradient: ArrayLike,
    lower_bound: ArrayLike,
    upper_bound: ArrayLike,
    base_weights: ArrayLike,
    B: ArrayLike,
    C: ArrayLike,
    max_iterations: ArrayLike,
    tolerance: ArrayLike,
    quiet: ArrayLike,
    *trailing: Any,
    cache_mb: Optional[float] = ...,
    print_every: Optional[float] = ...,
    threads: Optional[int] = ...,
    time_limit: Optional[float] = ...,
) -> Result: ...
