# The two commands of a newcomer: `make test` and `make demo`. Both install what
# they need first (scripts/setup is idempotent).
SHELL := /bin/bash
PRESETS := native win32 win64

.PHONY: all setup build test demo bench clean

all: build

setup:
	bash scripts/setup

build: setup
	@set -e; for p in $(PRESETS); do \
	  cmake --preset $$p >build/configure-$$p.log || { cat build/configure-$$p.log; exit 1; }; \
	  cmake --build --preset $$p; \
	done

test: build
	bash scripts/run-tests $(PRESETS)

demo: build
	bash scripts/demo

bench: build
	cmake --preset bench >build/configure-bench.log || { cat build/configure-bench.log; exit 1; }
	cmake --build --preset bench
	bash scripts/bench bench win64

clean:
	rm -rf build
