# User commands. `make demo` and `make test` work as the first command on a
# fresh Debian machine: missing packages are installed (as root) or named.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

OCTAVE := $(CURDIR)/tools/octave.sh

.PHONY: all build test demo bench dist deps clean fuzz

all: build

deps:
	@tools/ensure_packages.sh

# WERROR=ON|OFF sets SMO_WERROR (warnings fail the build); left unset, the
# build directory keeps what it had.
WERROR ?=
build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(if $(WERROR),-DSMO_WERROR=$(WERROR)) $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The build that the tests run on fails on any compiler warning.
test: WERROR = ON
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	cd examples && $(OCTAVE) --eval "addpath('$(CURDIR)/$(BUILD_DIR)/octave'); demo_coupled_solve"

# Benchmarks (never part of `make test`): the four engine shapes from plain
# arrays, for the baseline and the -march=native build, the cost of a read
# beyond the TLB's reach, then the shapes through the Octave plug-ins.
# BENCH_ARGS go to Google Benchmark (e.g. BENCH_ARGS=--benchmark_min_time=2).
BENCH_ARGS ?=
bench:
	@tools/ensure_packages.sh libbenchmark-dev
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks octave_plugins
	mkdir -p $(BUILD_DIR)/bench/data
	$(BUILD_DIR)/bench/bench_smo --export-dir=$(BUILD_DIR)/bench/data $(BENCH_ARGS)
	if [ -x $(BUILD_DIR)/bench/bench_smo_native ]; then $(BUILD_DIR)/bench/bench_smo_native $(BENCH_ARGS); fi
	$(BUILD_DIR)/bench/page_walk_probe
	cd bench && $(OCTAVE) --eval "addpath('$(CURDIR)/$(BUILD_DIR)/octave'); octave_bench('$(CURDIR)/$(BUILD_DIR)/bench/data')"

# The fuzzers for longer than `make test` runs them: FUZZ_SECONDS each (10
# minutes by default), side by side, from the seeds in fuzz/corpus; what they
# find worth keeping stays in $(BUILD_DIR)/fuzz/work.
FUZZ_SECONDS ?= 600
fuzz: build
	bash fuzz/run.sh $(BUILD_DIR) $(FUZZ_SECONDS)

# The Octave package: dist/coupled_smo-<version>.tar.gz, for `pkg install`.
dist:
	@packaging/make_dist.sh dist

clean:
	rm -rf $(BUILD_DIR)
