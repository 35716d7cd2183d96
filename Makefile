# The two commands a newcomer needs:
#   make run    installs what is missing, builds, starts the editor
#   make test   installs what is missing, builds, runs every test
# and for contributors:
#   make bench       builds optimised and runs the benchmarks
#   make screenshot  grabs the real window into docs/screenshot.png
#   make core-only   builds and tests the core without Qt

SHELL := /bin/bash
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
BENCH_BUILD ?= build-bench
CORE_BUILD ?= build-core

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian packages each goal needs.
PKGS_CORE  := cmake make g++ libgtest-dev libgmock-dev
PKGS_UI    := qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
PKGS_FONT  := fonts-wqy-microhei
PKGS_BENCH := libbenchmark-dev
PKGS_SHOT  := xvfb xauth

CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: run test bench screenshot core-only deps-core deps-ui deps-bench deps-shot build clean

# Installs the listed packages that are not installed yet.
define install
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps-core:
	$(call install,$(PKGS_CORE))

deps-ui: deps-core
	$(call install,$(PKGS_UI))
	@fc-list :lang=zh 2>/dev/null | grep -q . || $(MAKE) --no-print-directory deps-font

deps-font:
	$(call install,$(PKGS_FONT))

deps-bench: deps-ui
	$(call install,$(PKGS_BENCH))

deps-shot: deps-ui
	$(call install,$(PKGS_SHOT))

build: deps-ui
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/app/valdrune-editor

test: build core-only
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The core on its own, configured without the window, so that its build and
# tests can never come to depend on Qt.
core-only: deps-core
	cmake -S . -B $(CORE_BUILD) $(CMAKE_FLAGS) -DVALDRUNE_BUILD_UI=OFF
	cmake --build $(CORE_BUILD) -j $(JOBS)
	ctest --test-dir $(CORE_BUILD) --output-on-failure -j $(JOBS)

bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVALDRUNE_BUILD_TESTS=OFF -DVALDRUNE_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./$(BENCH_BUILD)/bench/core_bench
	./$(BENCH_BUILD)/bench/startup/startup_compare

screenshot: deps-shot build
	xvfb-run -a -s "-screen 0 1280x1024x24" ./$(BUILD)/tools/valdrune-screenshot docs/screenshot.png

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(CORE_BUILD)
