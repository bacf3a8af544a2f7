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

.PHONY: all build test test-build test-aarch64 demo demo-plugins demo-coupled demo-grouped instances bench bench-scale bench-instructions bench-cache bench-python bench-real figures dist deps clean fuzz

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

# Every benchmark writes its figures into docs/figures/<target>.md through
# bench/report/record.py, headed by the machine it ran on (processor, cores,
# memory, compiler, BLAS and its kernel, commit, date, load); README.md and
# docs/performance.md include their tables from there (tools/docs_figures.py,
# `make figures`). A run with BENCH_ARGS, or a part of a benchmark, writes to
# $(BUILD_DIR)/figures/ instead, leaving the published figures as they are.
RECORD = python3 bench/report/record.py --build-dir $(BUILD_DIR)
CVXOPT_PY = $(shell for p in python3 /usr/bin/python3; do if $$p -c 'import cvxopt' 2>/dev/null; then echo $$p; break; fi; done)
figures_out = $(if $(strip $(2)),$(BUILD_DIR)/figures,docs/figures)/$(1).md

# Benchmarks (never part of `make test`): the four engine shapes from plain
# arrays, for the baseline and the -march=native build, with their late phase
# with and without the kernel cache; the tight-tolerance coupled problem with
# and without the cache, and through cvxopt's qp where python3-cvxopt is
# installed; the cost of a read beyond the TLB's reach, then the shapes
# through the Octave plug-ins. The baseline build's run ends with one solve on
# 1, 2, 4 and 8 threads, uncached and cached, on the four shapes and on two
# grouped problems of 12 000 and 50 000 variables whose kernel is computed
# from points, THREAD_ROUNDS rounds (about two minutes; 0 skips it).
# BENCH_ARGS go to Google Benchmark and bench_smo (e.g.
# BENCH_ARGS=--benchmark_min_time=2, or --shape=grouped); the figures then go
# to $(BUILD_DIR)/figures/bench.md.
BENCH_ARGS ?=
THREAD_ROUNDS ?= 3
bench:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) libbenchmark-dev
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks octave_plugins
	mkdir -p $(BUILD_DIR)/bench/data
	$(RECORD) --out $(call figures_out,bench,$(BENCH_ARGS)) --command "make bench" \
	  $(if $(CVXOPT_PY),--blas-python $(CVXOPT_PY)) \
	  --step "The baseline build" "$(BUILD_DIR)/bench/bench_smo --export-dir=$(BUILD_DIR)/bench/data --tight=1 --threads=$(THREAD_ROUNDS) $(BENCH_ARGS)" \
	  --step "cvxopt on the tight problem" "$(if $(CVXOPT_PY),$(CVXOPT_PY) bench/report/with_blas.py 1 $(CVXOPT_PY) bench/engine/cvxopt_qp.py $(BUILD_DIR)/bench/data/tight.bin,echo 'cvxopt is not installed (Debian: python3-cvxopt): no interior-point timing of the tight problem')" \
	  --step "The build for this machine (-march=native)" "if [ -x $(BUILD_DIR)/bench/bench_smo_native ]; then $(BUILD_DIR)/bench/bench_smo_native --threads=0 $(BENCH_ARGS); else echo 'no -march=native build here'; fi" \
	  --step "A read beyond the TLB's reach" "$(BUILD_DIR)/bench/page_walk_probe" \
	  --step "Through the Octave plug-ins" "cd bench/hosts && $(OCTAVE) --eval \"addpath('$(abspath $(BUILD_DIR))/octave'); octave_bench('$(abspath $(BUILD_DIR))/bench/data')\""

# The scale run (never part of `make test`): a grouped problem of B = 20 000
# samples of C = 4 components (100 000 variables) with three rbf kernels on
# 30 features, its kernel computed from the points, solved to tolerance 1e-3
# or SCALE_ITERATIONS iterations, once without a cache and once with
# SCALE_CACHE_MIB, on one thread, then without a cache on SCALE_THREADS
# threads; each run reports its time, iterations and peak memory (about ten
# minutes). Figures: docs/figures/bench-scale.md (or, with other settings than
# these defaults, $(BUILD_DIR)/figures/).
SCALE_ITERATIONS ?= 50000
SCALE_CACHE_MIB ?= 512
SCALE_THREADS ?= 8
scale_defaults = $(filter-out 50000 512 8,$(SCALE_ITERATIONS) $(SCALE_CACHE_MIB) $(SCALE_THREADS))
bench-scale:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) libbenchmark-dev
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_scale
	$(RECORD) --out $(call figures_out,bench-scale,$(scale_defaults)) --command "make bench-scale" \
	  --step "Without a cache" "$(BUILD_DIR)/bench/bench_scale --max-iterations=$(SCALE_ITERATIONS) --cache-mib=0 --threads=1" \
	  --step "With a cache of $(SCALE_CACHE_MIB) MiB" "$(BUILD_DIR)/bench/bench_scale --max-iterations=$(SCALE_ITERATIONS) --cache-mib=$(SCALE_CACHE_MIB) --threads=1" \
	  --step "Without a cache, on $(SCALE_THREADS) threads" "$(BUILD_DIR)/bench/bench_scale --max-iterations=$(SCALE_ITERATIONS) --cache-mib=0 --threads=$(SCALE_THREADS)"

# Instructions per iteration of the four shapes (never part of `make test`):
# callgrind counts the engine runs of bench/engine/instructions.sh for the variants
# valgrind can run (the baseline and AVX2; it hides AVX-512). A few
# minutes. Figures: docs/figures/bench-instructions.md.
bench-instructions:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) libbenchmark-dev valgrind
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target instruction_count
	$(RECORD) --out docs/figures/bench-instructions.md --command "make bench-instructions" \
	  --step "Instructions per iteration" "bench/engine/instructions.sh $(BUILD_DIR)"

# 'CacheMB', 'auto' against no cache on the four shapes (never part of `make
# test`): each run in a fresh process, the two settings in alternation,
# CACHE_ROUNDS rounds (bench/engine/cache_rule_runs.py). Figures:
# docs/figures/bench-cache.md.
CACHE_ROUNDS ?= 5
bench-cache:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) libbenchmark-dev
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target cache_rule_probe
	$(RECORD) --out docs/figures/bench-cache.md --command "make bench-cache" \
	  --step "'CacheMB', 'auto' against no cache" "python3 bench/engine/cache_rule_runs.py $(BUILD_DIR) --rounds=$(CACHE_ROUNDS)"

# The Python package's parallel routes (never part of `make test`): four
# independent solves in a row and on a thread pool, and the example sweep of
# examples/python on a thread pool and on a dask LocalCluster
# (bench/hosts/python_sweep.py), PYTHON_ROUNDS rounds. Needs the test
# packages (the package is built as `make test` builds it). Figures:
# docs/figures/bench-python.md.
PYTHON_ROUNDS ?= 3
bench-python:
	@tools/ensure_packages.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	$(call configure,ON)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target python_package
	$(RECORD) --out docs/figures/bench-python.md --command "make bench-python" \
	  --step "Parallel solves from Python" "$(BUILD_DIR)/python/venv/bin/python bench/hosts/python_sweep.py $(PYTHON_ROUNDS)"

# The real-data benchmark (never part of `make test`): the optimizers through
# the Octave plug-ins, on one thread and on every core ('Threads', 0), against
# cvxopt's qp (one BLAS thread and all, OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE
# unset) and Octave's qp, on problems built from the breast-cancer table that
# Debian's python3-sklearn ships (bench/real/real_bench.py). Needs
# python3-sklearn and python3-cvxopt, and is skipped with a message without
# them; an installed OpenBLAS (libopenblas0-pthread) is used for cvxopt
# without changing the system's BLAS. Figures: docs/figures/bench-real.md
# (with REAL_SIZES or REAL_ARGS other than the defaults,
# $(BUILD_DIR)/figures/). REAL_SIZES picks the sizes (samples, at most 569):
# REAL_SIZES="100 300" runs only the small ones, in a few minutes;
# REAL_ARGS="--smo-threads 1" leaves out the SMO's runs on every core,
# each SMO call stops after 120 s (--smo-time-limit; REAL_ARGS="--smo-time-limit
# inf" lets it run to its tolerance).
REAL_SIZES ?= 100 300 569
REAL_ARGS ?=
REAL_PY = $(shell for p in python3 /usr/bin/python3; do if $$p -c 'import sklearn, cvxopt, numpy' 2>/dev/null; then echo $$p; break; fi; done)
bench-real:
	@tools/ensure_packages.sh $(BUILD_PACKAGES)
	$(call configure,OFF)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target octave_plugins
	@if [ -z "$(REAL_PY)" ]; then echo "bench-real skipped: no Python interpreter here imports sklearn, cvxopt and numpy (Debian: apt-get install python3-sklearn python3-cvxopt)"; else \
	$(RECORD) --out $(call figures_out,bench-real,$(filter-out 100 300 569,$(REAL_SIZES)) $(REAL_ARGS)) --command "make bench-real" \
	  --blas-python $(REAL_PY) --blas-threads "1 $$(nproc)" \
	  --markdown-step "Real problems against cvxopt and Octave's qp" "$(REAL_PY) bench/real/real_bench.py --build-dir $(BUILD_DIR) --octave $(OCTAVE) --sizes '$(REAL_SIZES)' $(REAL_ARGS)" $(BUILD_DIR)/bench/real/real_bench.md; fi

# The figures that README.md and docs/performance.md include, copied in
# again from docs/figures/ (tools/docs_figures.py; `make test` checks that
# they match).
figures:
	python3 tools/docs_figures.py --write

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
