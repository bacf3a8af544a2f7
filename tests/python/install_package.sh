#!/usr/bin/env bash
# The test build of the Python package, made exactly as the README installs
# it: a virtual environment of PYTHON (Debian's /usr/bin/python3) that sees
# the system's packages, and pip without build isolation, so only Debian's
# setuptools, pybind11 and NumPy are used and nothing is fetched. The
# caller's CFLAGS ask for fused multiply-adds (-march=native
# -ffp-contract=fast): the tests' stored bits then match only if the
# package's own flags turn contraction off.
#
#   tests/python/install_package.sh PYTHON PACKAGE_SOURCE BUILD_FOLDER
set -euo pipefail
python=$1
source=$2
folder=$3

mkdir -p "$folder"
for module in numpy pybind11 setuptools pytest; do
  "$python" -c "import $module" 2>/dev/null || {
    echo "install_package: $python cannot import $module (Debian: see TEST_PACKAGES in the Makefile)" >&2
    exit 1
  }
done
[[ -x "$folder/venv/bin/python" ]] || "$python" -m venv --system-site-packages "$folder/venv"
export COUPLED_SMO_BUILD_DIR="$folder/setuptools"
# setuptools recompiles an extension only when its .cpp changed, not when a
# header it includes did: start from no objects, so the core's changes
# always reach the package.
rm -rf "$COUPLED_SMO_BUILD_DIR"
export CFLAGS="-O2 -march=native -ffp-contract=fast"
"$folder/venv/bin/python" -m pip install --quiet --no-build-isolation --no-deps --no-index \
  --disable-pip-version-check --force-reinstall "$source"
