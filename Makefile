# Mzed 2: one-command set-up, build, test and run on Debian.

BUILD    ?= build
RUN_DIR  ?= run
JOBS     ?= $(shell nproc)
# Warnings are errors in CI; locally they are reported but do not stop the build.
WERROR   ?= $(if $(CI),ON,OFF)

# Debian packages the project builds, tests and runs with.
PACKAGES := cmake make g++ pkg-config python3 libgtest-dev \
            liballegro5-dev liballegro-image5-dev liballegro-ttf5-dev \
            liballegro-dialog5-dev liballegro-physfs5-dev libphysfs-dev \
            fonts-lato xvfb xauth xdotool x11-utils imagemagick zlib1g-dev

.PHONY: all deps configure build test run clean bench bench_startup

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

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMZ_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The editor reads Mazello.pak and writes log.txt and level001.map in its
# current directory, so it runs in RUN_DIR beside a fresh copy of the archive.
run: build
	mkdir -p $(RUN_DIR)
	cp $(BUILD)/Mazello.pak $(RUN_DIR)/Mazello.pak
	cd $(RUN_DIR) && $(abspath $(BUILD))/mzed2

# Start-up, idle CPU and memory of the editor beside the floor program, on a
# private Xvfb; a few minutes.
bench_startup: build
	/usr/bin/python3 bench/startup_bench.py --build-dir $(BUILD)

bench: bench_startup

clean:
	rm -rf $(BUILD)
