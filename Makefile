# Entry points of a new user: `make run` and `make test`.
JOBS ?= $(shell nproc)
# Tests at once: twice the cores and one more, since many of them spend much
# of their time waiting (for a service, a timer, a peer or a window) rather
# than computing; those that judge sound as it plays run at a higher priority
# (REAL_TIME in cmake/QrvBuild.cmake), so the others may fill the processors.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 + 1 )))
TEST_DIR := build/test
RUN_DIR := build/run
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
PACKAGE_DIR := build/package
# `make fuzz`: seconds per target, targets run at once, and an optional
# space-separated subset of target names (all by default).
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4
FUZZ_TARGETS ?=

.PHONY: all deps bench-deps run test build-test build-run bench fuzz build-fuzz package deb clean

all: build-run

deps:
	@scripts/install-deps

# The benchmarks' own yardsticks as well (a browser).
bench-deps:
	@scripts/install-deps --bench

$(TEST_DIR)/build.ninja: | deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRV_SANITIZE=ON

$(RUN_DIR)/build.ninja: | deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_BUILD_TESTS=OFF

$(BENCH_DIR)/build.ninja: | bench-deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRV_BUILD_TESTS=OFF -DQRV_BUILD_BENCH=ON

$(FUZZ_DIR)/build.ninja: | deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRV_BUILD_TESTS=OFF -DQRV_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14

build-test: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)

build-run: deps $(RUN_DIR)/build.ninja
	cmake --build $(RUN_DIR) -j $(JOBS)

# A test that fails runs once more and counts as passed only when that run
# passes; the output of a failed run is printed either way, and after CTest's
# summary each test that passed only at its second run is named. The exit
# status is CTest's.
test: build-test
	cd $(TEST_DIR) && rm -f Testing/Temporary/LastTest.log && { status=0; \
	  ctest --output-on-failure -j $(TEST_JOBS) --timeout 300 --repeat until-pass:2 || status=$$?; \
	  /usr/bin/python3 $(CURDIR)/tools/second_runs.py Testing/Temporary/LastTest.log; exit $$status; }

run: build-run
	@scripts/run-client $(RUN_DIR)

bench: bench-deps $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@echo "Benchmarks are in $(BENCH_DIR)/bench; run them one by one."

# Fuzzing with clang and libFuzzer, in its own build folder; never part of `make test`,
# which replays the corpora instead.
build-fuzz: deps $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target qrv_fuzz_all

fuzz: build-fuzz
	@scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# The Debian package of the release build (debian/): built in
# $(PACKAGE_DIR)/build, which is removed again, and checked with lintian.
package: deps
	mkdir -p $(PACKAGE_DIR)
	dpkg-buildpackage -b -uc -us -tc -j$(JOBS) \
	  --buildinfo-option=-u$(PACKAGE_DIR) --changes-option=-u$(PACKAGE_DIR) \
	  --buildinfo-file=$(PACKAGE_DIR)/quorvane_$$(dpkg-parsechangelog -S Version)_amd64.buildinfo \
	  --changes-file=$(PACKAGE_DIR)/quorvane_$$(dpkg-parsechangelog -S Version)_amd64.changes
	lintian --fail-on error --info $(PACKAGE_DIR)/quorvane_$$(dpkg-parsechangelog -S Version)_amd64.deb
	@echo "The package: $(PACKAGE_DIR)/quorvane_$$(dpkg-parsechangelog -S Version)_amd64.deb"

deb: package

clean:
	rm -rf build
