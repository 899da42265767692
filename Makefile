# Hollowmere: `make run` starts the application, `make test` runs every test, `make demo` draws
# the pictures of the documentation.
# Both install what is missing first (scripts/install-deps).
# `make fuzz` fuzzes every reader of outside input for FUZZ_SECONDS each (FUZZ_TARGETS picks
# some); `make soak` runs the long crash-consistency runs.

BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
DEB_BUILD  ?= build-deb
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
SOAK_KILLS ?= 200
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan test test-plain test-asan run demo bench install deb fuzz soak clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DHOLLOWMERE_SANITIZE=ON -DHOLLOWMERE_WERROR=ON $(CMAKE_FLAGS)

$(BENCH_BUILD)/build.ninja:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DHOLLOWMERE_BUILD_BENCH=ON -DHOLLOWMERE_BUILD_TESTS=OFF $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan

run: build
	@if [ -x $(BUILD)/app/hollowmere ]; then \
	  echo "Starting $(BUILD)/app/hollowmere"; exec $(BUILD)/app/hollowmere; \
	else \
	  echo "Built $(BUILD)/cli/hollowmere-cli; the application is not part of this build yet."; \
	fi

# `make demo`: the program draws its panel and settings, light and dark, over sample entries into
# $(DEMO_DIR). It runs without a display, on a fresh temporary history with temporary settings,
# so the user's own history and settings are left alone.
DEMO_DIR ?= docs/screenshots
demo: build
	@tmp=$$(mktemp -d "$${TMPDIR:-/tmp}/hollowmere-demo.XXXXXX") && trap 'rm -rf "$$tmp"' EXIT && \
	mkdir -m 700 "$$tmp/runtime" && \
	env -u DISPLAY -u WAYLAND_DISPLAY -u QT_SCALE_FACTOR \
	  HOLLOWMERE_SNAPSHOT="$$tmp/pictures" HOLLOWMERE_DATA="$$tmp/Hollowmere" \
	  XDG_CONFIG_HOME="$$tmp/config" XDG_CACHE_HOME="$$tmp/cache" XDG_DATA_HOME="$$tmp/share" \
	  XDG_RUNTIME_DIR="$$tmp/runtime" $(BUILD)/app/hollowmere && \
	count=$$(ls "$$tmp/pictures"/*.png | wc -l) && \
	if [ "$$count" -ne 22 ]; then echo "demo: $$count pictures instead of 22" >&2; exit 1; fi && \
	mkdir -p $(DEMO_DIR) && \
	rm -f $(DEMO_DIR)/panel-*.png $(DEMO_DIR)/settings-*.png $(DEMO_DIR)/storage-*.png && \
	cp "$$tmp/pictures"/*.png $(DEMO_DIR)/ && echo "Wrote 22 pictures into $(DEMO_DIR)"

bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_repetitions=5 \
	    --benchmark_report_aggregates_only=true || exit 1; done

# `make install [PREFIX=/usr/local] [DESTDIR=...]`: the desktop file starts the program by its
# installed path, so the prefix is part of the build's configuration.
install: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# `make deb`: a Debian package for /usr in $(DEB_BUILD).
deb: deps
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DHOLLOWMERE_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/*.deb

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHOLLOWMERE_FUZZ=ON -DHOLLOWMERE_BUILD_APP=OFF -DHOLLOWMERE_BUILD_CLI=OFF \
	  -DHOLLOWMERE_BUILD_TESTS=OFF $(CMAKE_FLAGS)

fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Long crash-consistency runs: hollowmere-cli killed SOAK_KILLS times in each command, and the
# application killed SOAK_KILLS times in a storm of copies under a private X server.
soak: build
	cd $(BUILD) && HOLLOWMERE_CRASH_KILLS=$(SOAK_KILLS) \
	  ./tests/cli/cli_tests --gtest_filter='CrashConsistencyTest.*'
	HM_APP=$(BUILD)/app/hollowmere HM_CLI=$(BUILD)/cli/hollowmere-cli \
	  HM_CLIP_OWNER=$(BUILD)/tests/e2e/hm-clip-owner HM_CRASH_KILLS=$(SOAK_KILLS) \
	  python3 tests/e2e/test_crash.py

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(DEB_BUILD) $(FUZZ_BUILD)
