# The two commands of a newcomer: `make test` and `make demo`. Both install what
# they need first (scripts/setup is idempotent).
SHELL := /bin/bash
PRESETS := native win32 win64

.PHONY: all setup build fuzz-build test demo bench fuzz clean

all: build

setup:
	bash scripts/setup

build: setup
	@set -e; for p in $(PRESETS); do \
	  cmake --preset $$p >build/configure-$$p.log || { cat build/configure-$$p.log; exit 1; }; \
	  cmake --build --preset $$p; \
	done

# The fuzz targets (clang) build apart from the three builds above.
fuzz-build: setup
	cmake --preset fuzz >build/configure-fuzz.log || { cat build/configure-fuzz.log; exit 1; }
	cmake --build --preset fuzz

test: build fuzz-build
	bash scripts/run-tests $(PRESETS) fuzz

demo: build
	bash scripts/demo

bench: build
	cmake --preset bench >build/configure-bench.log || { cat build/configure-bench.log; exit 1; }
	cmake --build --preset bench
	bash scripts/bench bench win64

# Each fuzz target for FUZZ_SECONDS (default three minutes).
FUZZ_SECONDS ?= 180
fuzz: fuzz-build
	bash scripts/fuzz --seconds $(FUZZ_SECONDS)

clean:
	rm -rf build
