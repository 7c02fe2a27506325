# make run      - build, write the demo character into demo/ and play it
# make test     - build and run every test: a release build (gcc), a sanitizer
#                 build (clang), each fuzzer for 15 seconds, the release build and
#                 its tests again in a folder whose path holds a space and letters
#                 beyond ASCII (make path-check), then the web page's (make web-test).
#                 WARNINGS_AS_ERRORS=ON makes every compiler warning fail it
# make fuzz     - run each fuzzer for FUZZ_SECONDS seconds (60 unless given)
# make bench    - build and run the benchmarks (BENCH_ARGS passes options to Google
#                 Benchmark; MODE13_PERF_CASES names the folder of the speed cases)
# make bench-process - whole runs of mode13-tool render against mode13-straight
#                 (the same run by the oracle renderer), one thread, and the
#                 viewer's first frame against mode13-straight-window's; PAIRS=N
#                 runs per case (5 unless given)
# make install  - install both programs and their man pages (PREFIX=/usr/local)
# make web      - build the web page into build-web/site/ (emscripten), a folder
#                 that any static web server serves as it is
# make serve    - build the web page and serve build-web/site/ on http://127.0.0.1:8013/ (PORT=N
#                 for another port)
# make web-test - build the web page and run its tests (Node.js, Chromium)
# make web-bench - time the page's drawing against the native build's: the
#                 demo's passes in WebAssembly under Node.js and in headless
#                 Chromium, and natively on one thread, with their ratios and
#                 the machine's load
# make web-bench-import - time the page's import of a model against native
#                 mode13-tool import of the same file, in headless Chromium
#                 (PAIRS=N pairs of runs in turn, 7 unless given)

BUILD := build
SAN_BUILD := build-san
WEB_BUILD := build-web
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
GENERATOR = $$(command -v ninja >/dev/null && echo -G Ninja)
# emscripten's own scripts need Debian's Node.js modules (acorn) also when
# the machine's node is not Debian's.
WEB_ENV := NODE_PATH=/usr/share/nodejs
WEB_TEST_PACKAGES := web/test/node_modules/.package-lock.json
# The page's own packages (the GIF writer of F11), copied into the page.
WEB_PACKAGES := web/node_modules/.package-lock.json

# Real files from other programs, when a folder of them stands beside the
# project; the tests that read them are skipped without it.
REAL_FIXTURES := $(wildcard $(abspath ..)/shared/fixtures-real)
TEST_ENV := $(if $(REAL_FIXTURES),MODE13_REAL_FIXTURES=$(REAL_FIXTURES))

PREFIX ?= /usr/local
# The sanitizer build is clang's, so that both compilers build every target.
SAN_CXX ?= clang++
# WARNINGS_AS_ERRORS=ON (or OFF) is kept by each build folder it is given to;
# unless given, the folders keep what they have.
STRICT := $(if $(WARNINGS_AS_ERRORS),-DCMAKE_COMPILE_WARNING_AS_ERROR=$(WARNINGS_AS_ERRORS))

.PHONY: deps build run test fuzz bench bench-process install web serve web-test web-bench web-bench-import path-check clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(STRICT) >/dev/null
	@cmake --build $(BUILD)

run: build
	@./$(BUILD)/mode13-tool demo demo
	@cd demo && ../$(BUILD)/mode13

test: build
	@cd $(BUILD) && $(TEST_ENV) ctest --output-on-failure -j2
	@cmake -S . -B $(SAN_BUILD) $(GENERATOR) -DCMAKE_CXX_COMPILER=$(SAN_CXX) -DCMAKE_BUILD_TYPE=Debug \
	    -DMODE13_SANITIZE=ON -DMODE13_BENCH=ON $(STRICT) >/dev/null
	@cmake --build $(SAN_BUILD)
	@cd $(SAN_BUILD) && $(TEST_ENV) ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2
	@WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS) scripts/fuzz 15
	@WARNINGS_AS_ERRORS=$(WARNINGS_AS_ERRORS) scripts/path-check
	@$(MAKE) --no-print-directory web-test

path-check: deps
	@scripts/path-check

fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

bench: build
	@if [ ! -x $(BUILD)/bench/mode13_bench ]; then \
	  echo "make bench: Google Benchmark was not found when $(BUILD) was configured, so there is" >&2; \
	  echo "nothing to run. Install it (Debian: libbenchmark-dev; scripts/install-deps does)" >&2; \
	  echo "and run make bench again." >&2; \
	  exit 1; \
	fi
	@./$(BUILD)/bench/mode13_bench $(BENCH_ARGS)
	@if [ -x $(BUILD)/bench/mode13_rate_bench ]; then ./$(BUILD)/bench/mode13_rate_bench $(BENCH_ARGS); fi

PAIRS ?= 5
bench-process: build
	@./$(BUILD)/bench/process/mode13_whole_process --tool $(BUILD)/mode13-tool \
	    --straight $(BUILD)/bench/straight/mode13-straight --pairs $(PAIRS) \
	    $(if $(wildcard $(BUILD)/mode13),--viewer $(BUILD)/mode13 \
	    --straight-window $(BUILD)/bench/straight/mode13-straight-window \
	    --present-hook "$(CURDIR)/$(BUILD)/bench/process/libmode13_first_present.so")

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The page needs the native mode13-tool, which writes its demo character.
$(WEB_PACKAGES): web/package.json web/package-lock.json
	@cd web && npm ci --no-audit --no-fund --loglevel=error

# The page's importer reads models with assimp built for WebAssembly from
# Debian's sources of the assimp the native build links, fetched and built
# once into $(WEB_BUILD)/third_party/ (a few minutes); when the sources
# cannot be had, the page reads models with assimpjs as before.
WEB_THIRD_PARTY := $(WEB_BUILD)/third_party
web: build $(WEB_PACKAGES)
	@if scripts/install-deps --sources $(WEB_THIRD_PARTY)/sources; then \
	  $(WEB_ENV) scripts/build-assimp-web $(WEB_THIRD_PARTY)/sources $(WEB_THIRD_PARTY)/assimp; \
	else \
	  echo "make web: without assimp's sources the page's importer reads models with assimpjs" >&2; \
	fi
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	    -DMODE13_TOOL="$(CURDIR)/$(BUILD)/mode13-tool" \
	    -DMODE13_ASSIMP_WEB="$(CURDIR)/$(WEB_THIRD_PARTY)/assimp/prefix" >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD)

serve: web
	@node web/serve.mjs $(WEB_BUILD)/site $(if $(PORT),--port $(PORT))

$(WEB_TEST_PACKAGES): web/test/package.json web/test/package-lock.json
	@cd web/test && npm ci --no-audit --no-fund --loglevel=error

web-test: web $(WEB_TEST_PACKAGES)
	@cd $(WEB_BUILD) && $(TEST_ENV) ctest --output-on-failure --no-tests=error

web-bench: web $(WEB_TEST_PACKAGES)
	@if [ ! -x $(BUILD)/bench/mode13_bench ]; then \
	  echo "make web-bench: $(BUILD) has no benchmarks to time the native build by (Google Benchmark" >&2; \
	  echo "was not found when it was configured; scripts/install-deps installs it)." >&2; \
	  exit 1; \
	fi
	@MODE13_WEB_BUILD=$(WEB_BUILD) MODE13_TOOL=$(BUILD)/mode13-tool MODE13_BENCH=$(BUILD)/bench/mode13_bench \
	    node web/test/speed.mjs

web-bench-import: web $(WEB_TEST_PACKAGES)
	@MODE13_WEB_BUILD=$(WEB_BUILD) MODE13_WEB_SITE=$(WEB_BUILD)/site MODE13_TOOL=$(BUILD)/mode13-tool \
	    $(if $(filter command line,$(origin PAIRS)),MODE13_SPEED_PAIRS=$(PAIRS)) node web/test/import_speed.mjs

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WEB_BUILD) $(FUZZ_BUILD)
