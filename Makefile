# make run   - build, write the demo character into demo/ and play it
# make test  - build and run every test, in a release and a sanitizer build
# make bench - build and run the benchmarks (BENCH_ARGS passes options to
#              Google Benchmark, e.g. BENCH_ARGS=--benchmark_filter=demo;
#              MODE13_PERF_CASES names the folder of the speed cases)

BUILD := build
SAN_BUILD := build-san
GENERATOR = $$(command -v ninja >/dev/null && echo -G Ninja)

.PHONY: deps build run test bench clean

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

bench: build
	@if [ ! -x $(BUILD)/bench/mode13_bench ]; then \
	  echo "make bench: Google Benchmark was not found when $(BUILD) was configured, so there is" >&2; \
	  echo "nothing to run. Install it (Debian: libbenchmark-dev; scripts/install-deps does)" >&2; \
	  echo "and run make bench again." >&2; \
	  exit 1; \
	fi
	@./$(BUILD)/bench/mode13_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
