# Thin wrappers over CMake. Every target installs what is missing first.
BUILD     ?= build
SANBUILD  ?= build-san
FUZZBUILD ?= build-fuzz
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZTIME  ?= 60
FUZZERS   := strtofloat strtoint statefile

.PHONY: all deps build test test-plain test-san run bench fuzz package clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Each run writes junit.xml in its build folder and ends with every test's time beside its limit.
test-plain: build
	cd $(BUILD) && status=0 && ctest --output-on-failure -j $(JOBS) --output-junit junit.xml || status=$$?; \
	  $(CURDIR)/scripts/test-times . && exit $$status

test-san: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENDALE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --output-junit junit.xml || status=$$?; \
	  $(CURDIR)/scripts/test-times . && exit $${status:-0}

test: test-plain test-san

# Builds the window program alone (not the tests and the benchmark); ARGS go to it, e.g.
# make run ARGS="--interval 15".
run: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target orvendale
	./$(BUILD)/window/orvendale $(ARGS)

bench: build
	./$(BUILD)/bench/bench_step $(ARGS)
	/usr/bin/python3 python/bench.py --build $(BUILD)

# The Debian packages, $(BUILD)/orvendale_<version>_<arch>.deb (the programs) and
# $(BUILD)/python3-orvendale_<version>_<arch>.deb (the Python module): builds only what they install
# (the programs, their manual pages, icons and documents), not the tests and the benchmark.
package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target installed
	cd $(BUILD) && cpack -G DEB

# Each fuzzer runs FUZZTIME seconds from its seed corpus in fuzz/corpus/ with the tokens of its
# fuzz/*.dict; what it learns is kept in $(FUZZBUILD)/corpus/, and an input that fails is saved
# in $(FUZZBUILD)/ and stops the run.
fuzz:
	@scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENDALE_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZBUILD) -j $(JOBS)
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZBUILD)/corpus/$$f && \
	  echo "== fuzz_$$f for $(FUZZTIME) s" && \
	  $(FUZZBUILD)/fuzz/fuzz_$$f -max_total_time=$(FUZZTIME) -print_final_stats=1 \
	    -dict=fuzz/$$f.dict -artifact_prefix=$(FUZZBUILD)/fuzz_$$f- $(FUZZBUILD)/corpus/$$f fuzz/corpus/fuzz_$$f || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD)
