# The two entry points of the README: `make demo` and `make test`.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)

.PHONY: deps build test test-san demo clean

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

# Every unit and end-to-end test, then the unit tests and the fuzzers again
# under AddressSanitizer and UndefinedBehaviorSanitizer (a clang build).
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	$(MAKE) --no-print-directory test-san

test-san: deps
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON
	cmake --build $(SAN_BUILD) -j$(JOBS)
	ctest --test-dir $(SAN_BUILD) --output-on-failure -j$(JOBS)

demo: build
	@tools/demo.sh $(BUILD)/src/orvane

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
