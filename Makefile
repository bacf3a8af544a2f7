# User commands. `make demo` and `make test` work as the first command on a
# fresh Debian machine: missing packages are installed (as root) or named.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

OCTAVE := octave-cli --norc --no-window-system --quiet

.PHONY: all build test demo deps clean

all: build

deps:
	@tools/ensure_packages.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	cd examples && $(OCTAVE) --eval "addpath('$(CURDIR)/$(BUILD_DIR)/octave'); demo"

clean:
	rm -rf $(BUILD_DIR)
