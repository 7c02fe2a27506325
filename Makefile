# make run   - build, write the demo character into demo/ and play it
# make test  - build and run every test, in a release and a sanitizer build
# make bench - build and run the benchmarks
# make install [PREFIX=/usr/local] - install both programs and their man pages

BUILD := build
SAN_BUILD := build-san
GENERATOR = $$(command -v ninja >/dev/null && echo -G Ninja)

# Real files from other programs, when a folder of them stands beside the
# project; the tests that read them are skipped without it.
REAL_FIXTURES := $(wildcard $(abspath ..)/shared/fixtures-real)
TEST_ENV := $(if $(REAL_FIXTURES),MODE13_REAL_FIXTURES=$(REAL_FIXTURES))

PREFIX ?= /usr/local

.PHONY: deps build run test bench install clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)

run: build
	@./$(BUILD)/mode13-tool demo demo
	@cd demo && ../$(BUILD)/mode13

test: build
	@cd $(BUILD) && $(TEST_ENV) ctest --output-on-failure -j2
	@cmake -S . -B $(SAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DMODE13_SANITIZE=ON -DMODE13_BENCH=OFF >/dev/null
	@cmake --build $(SAN_BUILD)
	@cd $(SAN_BUILD) && $(TEST_ENV) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2

bench: build
	@if [ ! -x $(BUILD)/bench/mode13_bench ]; then \
	  echo "make bench: no benchmarks were built: Google Benchmark (Debian's libbenchmark-dev) was not found" >&2; \
	  exit 1; \
	fi
	@./$(BUILD)/bench/mode13_bench

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
