# The two commands a newcomer needs:
#   make run    installs what is missing, builds, starts the editor
#   make test   installs what is missing, builds, runs every test
# and for contributors:
#   make build       installs what is missing and builds everything into build/
#   make install     builds and installs both programs into PREFIX (~/.local)
#   make uninstall   removes what make install put into PREFIX, and the folders
#                    it made there that are empty now
#   make bench       builds optimised and runs the benchmarks
#   make screenshot  grabs the real window into docs/screenshot.png, at scale
#                    factors 1.25, 1.5 and 2 into docs/screenshot@1.25x.png etc.,
#                    and under each Chinese font of the tests into docs/fonts/
#   make core-only   builds and tests the core without Qt
#   make fuzz        runs each fuzz target for $(FUZZ_SECONDS) seconds
#   make fuzz-coverage  the core's line coverage reached by the fuzz corpora
#   make package     builds the Debian package into build/
#   make windows     cross-builds the core and valdrune-save for 64-bit Windows
#                    and runs their tests under wine; then provides Qt for Windows
#                    (make windows-qt), builds the editor, the zip and the installer,
#                    and runs the window's and the release's tests (make windows-gui)
#   make pristine-ci CI's own run (.ci/run): every step above that CI takes, in a
#                    fresh Debian 12 root made with debootstrap (as root)
#   make clean       removes the build folders
# JOBS sets the parallel jobs (all cores by default).
#
# Each build is a CMake preset (CMakePresets.json: configure, build and test
# presets, one folder each); each goal here installs what its preset needs
# (tools/build/deps.sh) and runs cmake --preset, cmake --build --preset and
# ctest --preset. The scripts behind the goals are in tools/build/.

SHELL := /bin/bash
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
# More configure options for the builds of run, build, test, install, package,
# core-only and the Windows ones, e.g. CMAKE_FLAGS=-DCMAKE_BUILD_TYPE=Debug.
CMAKE_FLAGS ?=
# Warnings in our own code are errors in every build made here: they are
# all made with the Debian 12 compilers the project is tested with, and one
# setting for all of them lets make test, make run, make install and make
# package share build/ without reconfiguring it. A plain cmake (a package
# built elsewhere, with a newer compiler) keeps them warnings.
WERROR ?= ON
PREFIX ?= $(HOME)/.local
SCREENSHOT_SCALES ?= 1.25 1.5 2

# cmake --preset $(1), with the Makefile's settings over the preset's.
configure = cmake --preset $(1) -DVALDRUNE_WERROR=$(WERROR) $(CMAKE_FLAGS)
deps := tools/build/deps.sh
# Every preset's build folder, as CMakePresets.json names it.
BUILD_FOLDERS = $(sort $(shell sed -n 's|^ *"binaryDir": "$${sourceDir}/\(build[^"/]*\)",*$$|\1|p' CMakePresets.json))

.PHONY: run test build install uninstall sanitize bench screenshot core-only fuzz fuzz-coverage package pristine-ci \
        clean deps-core deps-run deps-test deps-bench deps-shot deps-fuzz deps-package deps-windows \
        windows windows-qt windows-gui windows-gui-build windows-package windows-screenshot

deps-core:
	@$(deps) core
deps-run:
	@$(deps) run
deps-test:
	@$(deps) test
deps-bench:
	@$(deps) bench
deps-shot:
	@$(deps) shot
deps-fuzz:
	@$(deps) fuzz
deps-package:
	@$(deps) package
deps-windows:
	@$(deps) windows

build: deps-run
	$(call configure,default) && cmake --build --preset default -j $(JOBS)

# Builds only the editor and what it is made of, not the tests.
run: deps-run
	$(call configure,default) && cmake --build --preset run -j $(JOBS) && ./build/app/valdrune-editor

# Both programs with their desktop entry, icons, metainfo and manual pages,
# into PREFIX; through sudo when the user may not write there (the build
# itself stays the user's). What it put in place is recorded in build/, for
# make uninstall.
install: build
	tools/build/install.sh build '$(PREFIX)'

uninstall:
	tools/build/uninstall.sh build '$(PREFIX)'

test: deps-test build core-only sanitize
	ctest --preset default -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# any finding fails its test. Leaks are checked in the core's tests; Qt and
# the font libraries keep caches until exit that LeakSanitizer would report.
sanitize: deps-test
	cmake --preset sanitize -DVALDRUNE_WERROR=$(WERROR) && cmake --build --preset sanitize -j $(JOBS) && \
	  ctest --preset sanitize-core -j $(JOBS) && ctest --preset sanitize-others -j $(JOBS)

# The core on its own, configured without the window, so that its build and
# tests can never come to depend on Qt.
core-only: deps-core
	$(call configure,core-only) && cmake --build --preset core-only -j $(JOBS) && ctest --preset core-only -j $(JOBS)

# Each target starts from the committed seeds and a working corpus of its
# own in the build folder; any crash or broken invariant fails the run.
fuzz: deps-fuzz
	cmake --preset fuzz -DVALDRUNE_WERROR=$(WERROR) && cmake --build --preset fuzz -j $(JOBS) && \
	  tools/build/fuzz.sh run build-fuzz $(FUZZ_SECONDS)

# Replays the seeds and the working corpora of `make fuzz` through a build
# instrumented for coverage and reports the core's coverage.
fuzz-coverage: deps-fuzz
	cmake --preset fuzz-coverage && cmake --build --preset fuzz-coverage -j $(JOBS) && \
	  tools/build/fuzz.sh coverage build-fuzz-coverage build-fuzz

bench: deps-bench
	cmake --preset bench && cmake --build --preset bench -j $(JOBS) && \
	  ./build-bench/bench/core_bench && ./build-bench/bench/startup/startup_compare

package: deps-package build
	cmake --build --preset package && ls -1 build/*.deb

# The window at 1:1 and on scaled screens, then under each one-font
# configuration of the window's tests (tools/build/screenshot.sh).
screenshot: deps-shot build
	tools/build/screenshot.sh linux build $(SCREENSHOT_SCALES)

# The window for Windows. Qt for mingw-w64 is built once from Debian's source
# package of the host's Qt (tools/windows/build-qt.sh) into a folder outside
# the repository, ${XDG_CACHE_HOME:-~/.cache}/valdrune/qt-<debian version>-mingw-<recipe>
# unless QT_WIN_PREFIX names another, and reused from there; an archive of the
# same recipe's build in QT_WIN_CACHE (../shared/cache) is unpacked instead
# of building (tools/windows/qt-prefix.sh).
#   make windows-qt          unpacks or builds that Qt (about 50 CPU-minutes), or finds it
#   make windows-gui         builds valdrune-editor.exe and valdrune-save.exe against it and runs
#                            the window's tests and the release's tests under wine
#   make windows-package     the portable zip and the installer, in build-windows-gui/release/
#   make windows-screenshot  docs/screenshot-windows.png and docs/restore-windows.png: the
#                            window and its restore dialog under wine
#   make windows-bench       the editor's start-up against its baselines under wine
windows-qt: deps-windows
	JOBS=$(JOBS) tools/windows/qt-prefix.sh

# The preset takes Qt's prefix from QT_WIN_PREFIX.
windows-gui-build: windows-qt
	prefix=$$(tools/windows/qt-prefix.sh --print-prefix) && QT_WIN_PREFIX=$$prefix $(call configure,windows-gui) && \
	  cmake --build --preset windows-gui -j $(JOBS)

# Every test of the window, and of the release; each has a timeout, so that a
# modal box that nobody closes fails its test. The core's and valdrune-save's
# tests run in `make windows`' own build. The wine prefix is made and its
# server kept before the tests start (tools/build/wine-ready.sh).
windows-gui: windows-gui-build
	tools/build/wine-ready.sh build-windows-gui && ctest --preset windows-gui -j $(JOBS)

windows-package: windows-gui-build
	cmake --build --preset windows-package

windows-screenshot: windows-gui-build
	tools/build/screenshot.sh windows build-windows-gui

# The editor's start-up against a bare Qt window, the same with one Chinese
# word, the fair baseline and a bare Win32 window, under wine on a display of
# Xvfb (tools/windows/bench.sh).
.PHONY: windows-bench
windows-bench: deps-windows
	JOBS=$(JOBS) tools/windows/bench.sh

# The core and valdrune-save for x86_64-w64-mingw32, their tests run under
# wine, in a wine prefix inside the build folder (the toolchain file points
# the tests there), so the user's own is never touched. The window's part
# is a line of its own, so that make -n only prints the rest.
windows: deps-windows
	$(call configure,windows) && cmake --build --preset windows -j $(JOBS) && \
	  tools/build/wine-ready.sh build-windows && ctest --preset windows -j $(JOBS)
	$(MAKE) --no-print-directory windows-gui WERROR=$(WERROR)

# CI's own script, which makes a pristine Debian 12 root and runs CI's steps
# in it; see README, "CI".
pristine-ci:
	bash .ci/run

clean:
	rm -rf $(BUILD_FOLDERS)
