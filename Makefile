# User commands. `make demo`, `make build` and `make test` work as the first
# command on a fresh Debian machine: missing packages are installed (as root)
# or named. `make build` and `make demo` need only a compiler, CMake and
# Octave; `make test` adds the test tools.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

OCTAVE := $(CURDIR)/tools/octave.sh

BUILD_PACKAGES := g++ make cmake octave liboctave-dev
TEST_PACKAGES := libgtest-dev clang libclang-rt-14-dev clang-format python3 \
  python3-numpy python3-pybind11 pybind11-dev python3-pytest python3-scipy python3-dask \
  python3-distributed python3-pip python3-venv python3-setuptools python3-dev libmpfr-dev \
  libbenchmark-dev
# The 64-bit ARM route: Debian's cross compiler, the user-mode emulator, and
# GoogleTest's sources (the installed library is this machine's).
AARCH64_PACKAGES := make cmake g++-aarch64-linux-gnu qemu-user-static googletest
AARCH64_BUILD_DIR ?= build-aarch64

# The three routes share one build folder and its CMake cache, so each states
# whether the test suites are part of the build rather than inheriting it.
# The build that the tests run on also fails on any compiler warning
# (SMO_WERROR); the other routes leave that setting as the cache has it, so
# that switching between them does not rebuild everything.
configure = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DSMO_BUILD_TESTS=$(1) $(if $(2),-DSMO_WERROR=$(2)) $(CMAKE_ARGS)

.PHONY: all build test test-build test-aarch64 demo demo-plugins demo-coupled demo-grouped instances bench bench-scale bench-instructions bench-real dist deps clean fuzz

all: build

# Every package that some route needs.
deps:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) $(TEST_PACKAGES) $(AARCH64_PACKAGES)

# The plug-ins (Octave, and MATLAB when CMake finds it), no test suite.
build:
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Everything: the plug-ins, every test suite, the sanitizer twins, the fuzzers.
test-build:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	$(call configure,ON,ON)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: test-build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The core and layer suites (tests/core, tests/api) and the gateway suites on
# their substitute host, cross-built for 64-bit ARM Linux into
# $(AARCH64_BUILD_DIR) and run under qemu-user: the baseline sweeps, the same
# bits. No plug-ins, Octave, Python, fuzzers or sanitizer twins.
test-aarch64:
	@tools/ensure_packages.sh $(AARCH64_PACKAGES)
	cmake -S . -B $(AARCH64_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DSMO_BUILD_TESTS=ON -DSMO_WERROR=ON \
	  -DSMO_GTEST_SOURCE_DIR=/usr/src/googletest -DSMO_BUILD_OCTAVE=OFF -DSMO_BUILD_MATLAB=OFF \
	  -DSMO_BUILD_BENCH=OFF -DSMO_BUILD_PYTHON=OFF -DSMO_FUZZ=OFF -DSMO_SANITIZED_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(AARCH64_BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(AARCH64_BUILD_DIR) --output-on-failure -j $(JOBS)

# Only what the demos call: the Octave plug-ins. `make demo` runs both
# walkthroughs in examples/, the coupled one first; `make demo-coupled` and
# `make demo-grouped` run one each.
demo-plugins:
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target octave_plugins

run_demo = cd examples && $(OCTAVE) --eval "addpath('$(abspath $(BUILD_DIR))/octave'); $(1)"

demo: demo-plugins
	@echo; echo "== examples/demo_coupled_solve.m =="
	@$(call run_demo,demo_coupled_solve)
	@echo; echo "== examples/demo_grouped_solve.m =="
	@$(call run_demo,demo_grouped_solve)

demo-coupled: demo-plugins
	$(call run_demo,demo_coupled_solve)

demo-grouped: demo-plugins
	$(call run_demo,demo_grouped_solve)

# The stored instances, tests/instances/*.mat (see the README there): the
# Octave plug-ins, then the generator, which rewrites every file; a file
# changes only where a plug-in's results did.
instances:
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target octave_plugins
	$(OCTAVE) --eval "addpath('$(abspath $(BUILD_DIR))/octave'); addpath('$(CURDIR)/tests/instances'); make_instances"

# Benchmarks (never part of `make test`): the four engine shapes from plain
# arrays, for the baseline and the -march=native build, with their late phase
# with and without the kernel cache; the tight-tolerance coupled problem with
# and without the cache, and through cvxopt's qp where python3-cvxopt is
# installed; the cost of a read beyond the TLB's reach, then the shapes
# through the Octave plug-ins. The baseline build's run ends with one solve on
# 1, 2, 4 and 8 threads, uncached and cached, on the four shapes and on two
# grouped problems of 12 000 and 50 000 variables whose kernel is computed
# from points, THREAD_ROUNDS rounds (about two minutes; 0 skips it).
# BENCH_ARGS go to Google Benchmark (e.g. BENCH_ARGS=--benchmark_min_time=2).
BENCH_ARGS ?=
THREAD_ROUNDS ?= 3
bench:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) libbenchmark-dev
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks octave_plugins
	mkdir -p $(BUILD_DIR)/bench/data
	$(BUILD_DIR)/bench/bench_smo --export-dir=$(BUILD_DIR)/bench/data --tight=1 --threads=$(THREAD_ROUNDS) $(BENCH_ARGS)
	@py=$$(for p in python3 /usr/bin/python3; do if $$p -c 'import cvxopt' 2>/dev/null; then echo $$p; break; fi; done); \
	if [ -n "$$py" ]; then $$py bench/engine/cvxopt_qp.py $(BUILD_DIR)/bench/data/tight.bin; \
	else echo "cvxopt is not installed (Debian: python3-cvxopt): no interior-point timing of the tight problem"; fi
	if [ -x $(BUILD_DIR)/bench/bench_smo_native ]; then $(BUILD_DIR)/bench/bench_smo_native --threads=0 $(BENCH_ARGS); fi
	$(BUILD_DIR)/bench/page_walk_probe
	cd bench/hosts && $(OCTAVE) --eval "addpath('$(abspath $(BUILD_DIR))/octave'); octave_bench('$(abspath $(BUILD_DIR))/bench/data')"

# The scale run (never part of `make test`): a grouped problem of B = 20 000
# samples of C = 4 components (100 000 variables) with three rbf kernels on
# 30 features, its kernel computed from the points, solved to tolerance 1e-3
# or SCALE_ITERATIONS iterations, once without a cache and once with
# SCALE_CACHE_MIB, on SCALE_THREADS threads; each run reports its time,
# iterations and peak memory.
SCALE_ITERATIONS ?= 250000
SCALE_CACHE_MIB ?= 512
SCALE_THREADS ?= 1
bench-scale:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) libbenchmark-dev
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_scale
	$(BUILD_DIR)/bench/bench_scale --max-iterations=$(SCALE_ITERATIONS) --cache-mib=0 --threads=$(SCALE_THREADS)
	$(BUILD_DIR)/bench/bench_scale --max-iterations=$(SCALE_ITERATIONS) --cache-mib=$(SCALE_CACHE_MIB) --threads=$(SCALE_THREADS)

# Instructions per iteration of the four shapes (never part of `make test`):
# callgrind counts the engine runs of bench/engine/instructions.sh for the variants
# valgrind can run (the baseline and AVX2; it hides AVX-512). About ten
# minutes.
bench-instructions:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) libbenchmark-dev valgrind
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target instruction_count
	bench/engine/instructions.sh $(BUILD_DIR)

# The real-data benchmark (never part of `make test`): the optimizers through
# the Octave plug-ins, on one thread and on every core ('Threads', 0), against
# cvxopt's qp (one BLAS thread and all, OPENBLAS_CORETYPE unset) and
# Octave's qp, on problems built from the breast-cancer table that Debian's
# python3-sklearn ships (bench/real/real_bench.py). Needs python3-sklearn and
# python3-cvxopt, and is skipped with a message without them; an installed
# OpenBLAS (libopenblas0-pthread) is used for cvxopt without changing the
# system's BLAS. The table goes to $(BUILD_DIR)/bench/real/real_bench.md.
# REAL_SIZES picks the sizes (samples, at most 569): REAL_SIZES="100 300"
# runs only the small ones, in a few minutes; REAL_ARGS="--smo-threads 1"
# leaves out the SMO's runs on every core, REAL_ARGS="--smo-time-limit 120"
# stops each SMO call after 120 s.
REAL_SIZES ?= 100 300 569
REAL_ARGS ?=
bench-real:
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target octave_plugins
	@py=$$(for p in python3 /usr/bin/python3; do if $$p -c 'import sklearn, cvxopt, numpy' 2>/dev/null; then echo $$p; break; fi; done); \
	if [ -n "$$py" ]; then $$py bench/real/real_bench.py --build-dir $(BUILD_DIR) --octave $(OCTAVE) --sizes "$(REAL_SIZES)" $(REAL_ARGS); \
	else echo "bench-real skipped: no Python interpreter here imports sklearn, cvxopt and numpy (Debian: apt-get install python3-sklearn python3-cvxopt)"; fi

# The fuzzers for longer than `make test` runs them: FUZZ_SECONDS each (10
# minutes by default), side by side, from the seeds in fuzz/corpus; what they
# find worth keeping stays in $(BUILD_DIR)/fuzz/work.
FUZZ_SECONDS ?= 600
fuzz: test-build
	bash fuzz/run.sh $(BUILD_DIR) $(FUZZ_SECONDS)

# The Octave package: dist/coupled_smo-<version>.tar.gz, for `pkg install`.
dist:
	@packaging/make_dist.sh dist

clean:
	rm -rf $(BUILD_DIR) $(AARCH64_BUILD_DIR)
