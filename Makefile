# The two entry points of the README: `make demo` and `make test`.
BUILD ?= build
SAN_BUILD ?= build-san
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)

.PHONY: deps configure build test test-san test-tsan demo clean

# ctest over the build tree $(1), then why each program that did not run did
# not, which ctest does not show: tests/run_program.py writes it into not-run/,
# emptied first so that no reason of an earlier run is told. The status is ctest's.
ctest_telling_why = rm -rf $(1)/not-run; ctest --test-dir $(1) --output-on-failure -j$(JOBS); status=$$?; \
	python3 tests/run_program.py --tell-reasons $(1)/not-run; exit $$status

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Every target: the program, the test programs and the benchmarks.
build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Every unit and end-to-end test, then the unit tests and the fuzzers again
# under AddressSanitizer and UndefinedBehaviorSanitizer (a clang build), then
# the unit tests that start threads under ThreadSanitizer.
test: build
	$(call ctest_telling_why,$(BUILD))
	$(MAKE) --no-print-directory test-san
	$(MAKE) --no-print-directory test-tsan

test-san: deps
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON
	cmake --build $(SAN_BUILD) -j$(JOBS)
	$(call ctest_telling_why,$(SAN_BUILD))

test-tsan: deps
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TSAN=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	$(call ctest_telling_why,$(TSAN_BUILD))

# Only the program, with the page it embeds.
demo: configure
	cmake --build $(BUILD) -j$(JOBS) --target orvane
	@tools/demo.sh $(BUILD)/src/orvane

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
