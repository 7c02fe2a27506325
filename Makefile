# make run   - build, write the demo character into demo/ and play it
# make test  - build and run every test, in a release and a sanitizer build,
#              and each fuzzer for 15 seconds
# make fuzz  - run each fuzzer for FUZZ_SECONDS seconds (60 unless given)
# make bench - build and run the benchmarks

BUILD := build
SAN_BUILD := build-san
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
GENERATOR = $$(command -v ninja >/dev/null && echo -G Ninja)

.PHONY: deps build run test fuzz bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)

run: build
	@./$(BUILD)/mode13-tool demo demo
	@cd demo && ../$(BUILD)/mode13

test: build
	@cd $(BUILD) && ctest --output-on-failure -j2
	@cmake -S . -B $(SAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DMODE13_SANITIZE=ON -DMODE13_BENCH=OFF >/dev/null
	@cmake --build $(SAN_BUILD)
	@cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2
	@scripts/fuzz 15

fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

bench: build
	@./$(BUILD)/bench/mode13_bench

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
