# The two commands a new user needs; each sets up what it is missing first.
#   make demo   build and run the main job; leaves the sample data file
#               at build/sample.vlr
#   make test   build and run every test: the unit tests (CTest), the
#               Python module's tests (scripts/python-module) and the
#               examples against the installed package (scripts/examples)
#   make bench  build and run the benchmarks (about half an hour; quick:
#               make bench N=100000; SQLITE_CACHE_MB=M sets SQLite's cache)

BUILD ?= build
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: demo test bench clean

demo:
	@scripts/setup base
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) --parallel $(JOBS)
	@scripts/demo $(BUILD)

test:
	@scripts/setup test
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) --parallel $(JOBS)
	@ctest --test-dir $(BUILD) --output-on-failure --timeout 240 -j $(JOBS)
	@echo "== the Python module, installed from the checkout, and its tests"
	@scripts/python-module
	@echo "== the examples, built out of tree against the installed package"
	@scripts/examples $(BUILD)

bench:
	@scripts/setup bench
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DVLR_BENCH=ON >/dev/null
	@cmake --build build-bench --parallel $(JOBS) --target benchmarks
	@scripts/bench build-bench $(if $(N),--num $(N)) $(if $(SQLITE_CACHE_MB),--sqlite-cache-mb $(SQLITE_CACHE_MB))

clean:
	rm -rf $(BUILD) build-*
