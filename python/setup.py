"""Builds coupled_smo._solver, the Python host of the solver layer, from the
project's headers in ../core. The one place the package's compiler flags are
set: results are fixed to the bit, so nothing may be contracted into fused
multiply-adds and no value-changing optimisation may run."""

import os

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
CORE = os.path.join(os.path.dirname(HERE), "core")

# After Python's own flags, so these win: C++17, -O3 as the CMake build,
# and never a contraction or -ffast-math.
FLAGS = ["-std=c++17", "-O3", "-ffp-contract=off", "-fno-fast-math"]

# COUPLED_SMO_BUILD_DIR puts setuptools' build folders there instead of
# beside these sources (the test build in build/python does so).
BUILD_DIR = os.environ.get("COUPLED_SMO_BUILD_DIR")
OPTIONS = {"build": {"build_base": os.path.join(BUILD_DIR, "build")},
           "egg_info": {"egg_base": BUILD_DIR}} if BUILD_DIR else {}

setup(
    options=OPTIONS,
    ext_modules=[
        Pybind11Extension(
            "coupled_smo._solver",
            ["src/solver_module.cpp"],
            include_dirs=[CORE],
            # Every header of the core, so that a change in any of its
            # folders rebuilds the module.
            depends=["src/python_side.hpp"]
            + [os.path.join(folder, f) for folder, _, files in os.walk(CORE)
               for f in files if f.endswith(".hpp")],
            cxx_std=None,  # the standard is in FLAGS
            extra_compile_args=FLAGS,
        )
    ],
)
