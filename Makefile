# Mzed 2: one-command set-up, build, test and run on Debian.

BUILD    ?= build
RUN_DIR  ?= run
JOBS     ?= $(shell nproc)
# Warnings are errors in CI; locally they are reported but do not stop the build.
WERROR   ?= $(if $(CI),ON,OFF)
# Sanitizer and fuzz builds beside the normal one; FUZZ_SECONDS=600 make test fuzzes longer.
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= $(JOBS)
# Tests the sanitizer build leaves out of test-asan: the end-to-end runs of the whole
# program, and the sanitized ones that test-hardening runs.
ASAN_CTEST_EXCLUDE ?= -LE 'e2e|hardening'
# Seconds of random input against the sanitized editor; SOAK_SEED=N repeats a run.
SOAK_SECONDS ?= 120

# Debian packages the project builds, tests and runs with.
PACKAGES := cmake make g++ pkg-config python3 libgtest-dev \
            liballegro5-dev liballegro-image5-dev liballegro-ttf5-dev \
            liballegro-dialog5-dev liballegro-physfs5-dev libphysfs-dev \
            clang-format fonts-lato xvfb xauth xdotool x11-utils imagemagick zlib1g-dev acl \
            clang libclang-rt-14-dev libfuzzer-14-dev libx11-dev

.PHONY: all deps configure build format-check test test-unit test-quick asan-build test-asan \
        test-hardening fuzz-decoder bench bench_startup run clean

all: build

# Install only what is missing, so a warm run costs nothing.
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -eq 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y --no-install-recommends $$missing; \
	fi

# Each tree remembers the line that configured it in CONFIGURE_STAMP and is configured
# again only when it has no cache yet or the line differs (another build type, CI
# turning WERROR on). A change to a CMakeLists.txt is CMake's own to notice at build time.
CONFIGURE_STAMP = make-configure.txt
CONFIGURE_LINE      = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                      -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR)
ASAN_CONFIGURE_LINE = cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                      -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF -DMZ_SANITIZE=ON
FUZZ_CONFIGURE_LINE = CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) \
                      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                      -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR) -DMZ_FUZZ=ON

# Runs configure line $(2) for tree $(1) unless the tree's stamp holds that very line;
# the stamp is removed before the run and written only after a successful one.
configure_tree = @line='$(strip $(2))'; stamp='$(1)/$(CONFIGURE_STAMP)'; \
	if [ -f '$(1)/CMakeCache.txt' ] && [ "$$(cat "$$stamp" 2>/dev/null)" = "$$line" ]; then \
	  echo "$(1): configured already"; \
	else \
	  rm -f "$$stamp"; echo "$$line"; \
	  $(2) && printf '%s\n' "$$line" > "$$stamp"; \
	fi

configure: deps
	$(call configure_tree,$(BUILD),$(CONFIGURE_LINE))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: format-check test-unit test-asan test-hardening fuzz-decoder

# Every C++ source follows the root .clang-format.
FORMAT_SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find src tools tests bench fuzz \( -name '*.cpp' -o -name '*.h' \))
format-check: deps
	clang-format --dry-run --Werror $(FORMAT_SOURCES)

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit tests alone, in seconds: no end-to-end runs, no sanitizer build, no fuzzing.
test-quick: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE e2e

# Frame benchmark on its own Xvfb; reads the asset archive when it has been built.
# Then the start-up figures of the editor beside the floor program. The second runs
# whatever the first returns (2 for a missed target); either failing fails the whole.
BENCH_DRAW = $(BUILD)/bench_draw $(BUILD)/Mazello.pak
bench: build
	@failed=""; \
	echo '$(BENCH_DRAW)'; $(BENCH_DRAW) || failed="$$failed bench_draw"; \
	echo '$(BENCH_STARTUP)'; $(BENCH_STARTUP) || failed="$$failed startup_bench"; \
	if [ -n "$$failed" ]; then echo "bench: failed or missed a target:$$failed"; exit 1; fi

# The editor reads Mazello.pak and writes log.txt and level001.map in its
# current directory, so it runs in RUN_DIR beside a fresh copy of the archive.
run: build
	mkdir -p $(RUN_DIR)
	cp $(BUILD)/Mazello.pak $(RUN_DIR)/Mazello.pak
	cd $(RUN_DIR) && $(abspath $(BUILD))/mzed2

# Start-up, idle CPU and memory of the editor beside the floor program, on a
# private Xvfb; a few minutes.
BENCH_STARTUP = /usr/bin/python3 bench/startup_bench.py --build-dir $(BUILD)
bench_startup: build
	$(BENCH_STARTUP)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# Every target built with AddressSanitizer and UndefinedBehaviorSanitizer; the unit
# tests run there again, and any sanitizer report fails them. Warnings are left to the
# normal build: the sanitizers make GCC report false positives.
asan-build: deps
	$(call configure_tree,$(ASAN_BUILD),$(ASAN_CONFIGURE_LINE))
	tests/sanitize/with_sanitizers.sh cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	cd $(ASAN_BUILD) && ../tests/sanitize/with_sanitizers.sh \
	  ctest --output-on-failure -j $(JOBS) $(ASAN_CTEST_EXCLUDE)

# The sanitized editor end to end: leak checks of a full run and of a failed start,
# every start-up failure, and SOAK_SECONDS of random input; prints the soak's tally.
test-hardening: asan-build
	cd $(ASAN_BUILD) && SOAK_SECONDS=$(SOAK_SECONDS) ../tests/sanitize/with_sanitizers.sh \
	  ctest --output-on-failure -j $(JOBS) -L hardening
	@grep -h -e '^soak: seed' -e '^soak passed' $(ASAN_BUILD)/Testing/Temporary/LastTest.log || true

# The map decoder under libFuzzer for FUZZ_SECONDS, built with clang in a tree of its own.
fuzz-decoder: deps
	$(call configure_tree,$(FUZZ_BUILD),$(FUZZ_CONFIGURE_LINE))
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_map_decode map_seeds
	tests/sanitize/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)
