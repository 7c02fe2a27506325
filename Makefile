# make run      - build, write the demo character into demo/ and play it
# make test     - build and run every test: a release and a sanitizer build,
#                 then the web page's (make web-test)
# make bench    - build and run the benchmarks
# make web      - build the web page into build-web/ (emscripten)
# make serve    - build the web page and serve it on http://127.0.0.1:8013/
# make web-test - build the web page and run its tests (Node.js, Chromium)

BUILD := build
SAN_BUILD := build-san
WEB_BUILD := build-web
GENERATOR = $$(command -v ninja >/dev/null && echo -G Ninja)
# emscripten's own scripts need Debian's Node.js modules (acorn) also when
# the machine's node is not Debian's.
WEB_ENV := NODE_PATH=/usr/share/nodejs
WEB_TEST_PACKAGES := web/test/node_modules/.package-lock.json

.PHONY: deps build run test bench web serve web-test clean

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
	@$(MAKE) --no-print-directory web-test

bench: build
	@./$(BUILD)/bench/mode13_bench

# The page needs the native mode13-tool, which writes its demo character.
web: build
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	    -DMODE13_TOOL=$(CURDIR)/$(BUILD)/mode13-tool >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD)

serve: web
	@node web/serve.mjs $(WEB_BUILD)

$(WEB_TEST_PACKAGES): web/test/package.json web/test/package-lock.json
	@cd web/test && npm ci --no-audit --no-fund --loglevel=error

web-test: web $(WEB_TEST_PACKAGES)
	@cd $(WEB_BUILD) && ctest --output-on-failure --no-tests=error

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WEB_BUILD)
