# kyv: `make demo` and `make test` set up a fresh machine, build and run.
PYTHON ?= python3
JOBS ?= $(shell nproc)
APT_PACKAGES := g++ cmake ninja-build pkg-config ccache libre2-dev libicu-dev \
	libhowardhinnant-date-dev tzdata libgtest-dev libbenchmark-dev
PIP_PACKAGES := scikit-build-core pytest pytest-xdist networkx
ASAN_DIR := build/asan
# Compiler-cache hits across clones of the repository (paths are taken relative to it).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
TOOLS_DIR := build
BENCH_DIR := build/bench

.PHONY: all setup build-asan test test-cpp test-python install demo tools bench bench-setup clean

all: test

setup:
	@missing=$$(for p in $(APT_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:" $$missing; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi
	@$(PYTHON) -c "import scikit_build_core, pytest, xdist, networkx" 2>/dev/null || \
	  $(PYTHON) -m pip install -q --root-user-action=ignore $(PIP_PACKAGES)

build-asan: setup
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKYV_SANITIZE=ON \
	  -DKYV_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)

# Allocation stacks of eight frames in sanitizer reports: recording them costs
# time on every allocation, and eight frames name the caller.
test-cpp: build-asan
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=0:malloc_context_size=8 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

install: setup
	$(PYTHON) -m pip install -q --root-user-action=ignore --no-build-isolation .

# One pytest worker per core (pytest-xdist); each worker is its own process.
PYTEST := $(PYTHON) -m pytest -q -n $(JOBS) --durations=30 tests/python
test-python: install
	$(PYTEST)

# The release module builds beside the sanitizer build and its tests, filling the cores
# that their last steps leave idle; pytest then runs against it.
test: setup
	$(MAKE) --no-print-directory -j2 test-cpp install
	$(PYTEST)

demo: install
	@for f in examples/*.py; do echo "== $$f"; $(PYTHON) $$f || exit 1; done

tools: setup
	cmake -S . -B $(TOOLS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKYV_BUILD_TOOLS=ON \
	  -DKYV_BUILD_TESTS=OFF >/dev/null
	cmake --build $(TOOLS_DIR) -j $(JOBS)

# Python packages only the benchmarks need (peers measured beside kyv).
BENCH_PIP_PACKAGES := orjson igraph rustworkx networkx networkit kuzu
# `make bench` runs sizes that fit in 4 GB of memory; `make bench BENCH_SIZE=large` adds the
# large ones (the dump of 1,000,000 nodes and 5,000,000 relationships needs about 15 GB).
BENCH_SIZE ?= small
BENCH_LARGE := $(if $(filter large,$(BENCH_SIZE)),--large,)

bench-setup: setup
	@$(PYTHON) -c "import orjson, igraph, rustworkx, networkx, networkit, kuzu" 2>/dev/null || \
	  $(PYTHON) -m pip install -q --root-user-action=ignore $(BENCH_PIP_PACKAGES)

bench: setup bench-setup install
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKYV_BUILD_BENCH=ON \
	  -DKYV_BUILD_TESTS=OFF >/dev/null
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bin/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b" $(BENCH_LARGE); done; true
	$(PYTHON) bench/dump.py $(BENCH_LARGE)
	$(PYTHON) bench/algorithms/bench_algorithms.py
	$(PYTHON) bench/algorithms/structure.py
	$(PYTHON) bench/algorithms/communities.py --quick

clean:
	rm -rf build
