# The two commands a newcomer needs:
#   make run    installs what is missing, builds, starts the editor
#   make test   installs what is missing, builds, runs every test
# and for contributors:
#   make build       installs what is missing and builds everything into $(BUILD)/
#   make install     builds and installs both programs into PREFIX (~/.local)
#   make bench       builds optimised and runs the benchmarks
#   make screenshot  grabs the real window into docs/screenshot.png, at scale
#                    factors 1.25, 1.5 and 2 into docs/screenshot@1.25x.png etc.,
#                    and under each Chinese font of the tests into docs/fonts/
#   make core-only   builds and tests the core without Qt
#   make fuzz        runs each fuzz target for $(FUZZ_SECONDS) seconds
#   make fuzz-coverage  the core's line coverage reached by the fuzz corpora
#   make package     builds the Debian package into $(BUILD)/
#   make windows     cross-builds the core and valdrune-save for 64-bit Windows
#                    and runs their tests under wine; then provides Qt for Windows
#                    (make windows-qt), builds the editor, the zip and the installer,
#                    and runs the window's and the release's tests (make windows-gui)
#   make pristine-ci CI's own run (.ci/run): every step above that CI takes, in a
#                    fresh Debian 12 root made with debootstrap (as root)
#   make clean       removes the build folders
# JOBS sets the parallel jobs (all cores by default).

SHELL := /bin/bash
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
BENCH_BUILD ?= build-bench
CORE_BUILD ?= build-core
ASAN_BUILD ?= build-asan
WINDOWS_BUILD ?= build-windows
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian packages, by what needs them.
PKGS_CORE  := cmake make g++ libgtest-dev libgmock-dev
# The command-line tests read its JSON with an independent parser.
PKGS_CORE  += nlohmann-json3-dev
# The hicolor PNG icons are rendered from the window's SVG at build time.
PKGS_UI    := qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins librsvg2-bin
# Qt's own texts (dialogs, buttons, context menus) in Simplified Chinese.
PKGS_UI    += qt6-translations-l10n
# The window is laid out for WenQuanYi Micro Hei.
PKGS_FONT  := fonts-wqy-microhei
# The window's layout tests run under each of these Chinese fonts in turn;
# DejaVu Sans Condensed gives AR PL UMing narrow digits and spaces.
PKGS_TEST_FONTS := fonts-wqy-microhei fonts-wqy-zenhei fonts-noto-cjk fonts-droid-fallback fonts-arphic-uming \
                   fonts-dejavu-extra
PKGS_BENCH := libbenchmark-dev
PKGS_SHOT  := xvfb xauth
PKGS_FUZZ  := clang libclang-rt-14-dev llvm
# CPack's DEB generator: dpkg-shlibdeps finds the libraries, file the programs.
PKGS_PACKAGE := dpkg-dev file
# The install tests: the validators, lintian and hardening-check (devscripts)
# for the package, and Xvfb for the packaged editor.
PKGS_INSTALL_TESTS := desktop-file-utils appstream lintian devscripts xvfb x11-utils
# The window's tests also run under a Chinese locale, made from this package.
PKGS_LOCALE := locales
# Qt for Windows: unpacked from a cache archive (xz), or built from the source
# package (dpkg-dev unpacks it) with the host's moc, rcc and uic and the cross
# compiler.
PKGS_WINDOWS_QT := xz-utils dpkg-dev qt6-base-dev qt6-base-dev-tools cmake ninja-build g++-mingw-w64-x86-64-posix
# The Windows build: the cross compiler; wine (wine, wineboot, wineserver)
# to run the tests; GoogleTest's sources to build it for Windows; the icons
# drawn on the build machine and the .ico; the test font; Xvfb for the
# installed editor; NSIS and zip for the release; Qt's Chinese texts, which
# the editor carries as a resource.
PKGS_WINDOWS := $(PKGS_CORE) $(PKGS_WINDOWS_QT) g++-mingw-w64-x86-64-posix wine wine64 googletest \
                librsvg2-bin icoutils fonts-wqy-microhei fontconfig xvfb xauth x11-utils nsis zip unzip \
                qt6-translations-l10n $(PKGS_LOCALE)

# What each goal installs, all at once, before it builds anything.
PKGS_run     := $(PKGS_CORE) $(PKGS_UI) $(PKGS_FONT)
PKGS_test    := $(PKGS_run) $(PKGS_TEST_FONTS) $(PKGS_PACKAGE) $(PKGS_INSTALL_TESTS) $(PKGS_LOCALE)
PKGS_bench   := $(PKGS_run) $(PKGS_BENCH)
PKGS_shot    := $(PKGS_run) $(PKGS_TEST_FONTS) $(PKGS_SHOT)
PKGS_fuzz    := $(PKGS_CORE) $(PKGS_FUZZ)
PKGS_package := $(PKGS_run) $(PKGS_PACKAGE)
PKGS_windows := $(PKGS_WINDOWS)

# The zh_CN.UTF-8 locale the window's tests run under.
TEST_LOCALE := zh_CN.UTF-8
MAKE_LOCALE := localedef -i zh_CN -f UTF-8 $(TEST_LOCALE)

# Installs the packages $(1) that are missing, with one apt-get, and with
# $(2) = locale also makes $(TEST_LOCALE) when the machine lacks it. Without
# root and without sudo it stops and prints the one command that does both.
# sudo drops most of the environment, so the frontend goes through env.
define install
	@missing=$$(for p in $(sort $(1)); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || printf ' %s' $$p; \
	done); \
	locale=""; \
	if [ "$(2)" = locale ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then locale="$(MAKE_LOCALE)"; fi; \
	[ -n "$$missing$$locale" ] || exit 0; \
	if [ -n "$(SUDO)" ] && ! command -v sudo >/dev/null 2>&1; then \
	  cmd=""; [ -z "$$missing" ] || cmd="apt-get update && apt-get install -y$$missing"; \
	  [ -z "$$locale" ] || cmd="$${cmd:+$$cmd && }$$locale"; \
	  echo "Neither root nor sudo: as root, run" >&2; echo "  $$cmd" >&2; echo "then run make again." >&2; exit 1; \
	fi; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing || exit 1; \
	fi; \
	if [ -n "$$locale" ]; then echo "Generating the locale $(TEST_LOCALE)"; $(SUDO) $$locale; fi
endef

CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings in our own code are errors in every build made here: they are
# all made with the Debian 12 compilers the project is tested with, and one
# setting for all of them lets make test, make run, make install and make
# package share $(BUILD) without reconfiguring it. A plain cmake (a package
# built elsewhere, with a newer compiler) keeps them warnings.
WERROR ?= ON

.PHONY: run test build install sanitize bench screenshot core-only fuzz fuzz-coverage package pristine-ci clean \
        deps-core deps-run deps-test deps-bench deps-shot deps-fuzz deps-package deps-windows

deps-core:
	$(call install,$(PKGS_CORE))
deps-run:
	$(call install,$(PKGS_run))
deps-test:
	$(call install,$(PKGS_test),locale)
deps-bench:
	$(call install,$(PKGS_bench))
deps-shot:
	$(call install,$(PKGS_shot))
deps-fuzz:
	$(call install,$(PKGS_fuzz))
deps-package:
	$(call install,$(PKGS_package))
deps-windows:
	$(call install,$(PKGS_windows),locale)

build: deps-run
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the editor and what it is made of, not the tests.
run: deps-run
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target valdrune-editor
	./$(BUILD)/app/valdrune-editor

# Both programs with their desktop entry, icons, metainfo and manual pages,
# into PREFIX; through sudo when the user may not write there (the build
# itself stays the user's).
PREFIX ?= $(HOME)/.local
install: build
	@p='$(PREFIX)'; while [ ! -e "$$p" ]; do p=$$(dirname "$$p"); done; \
	sudo=$$([ -w "$$p" ] || echo '$(SUDO)'); set -x; \
	$$sudo cmake --install $(BUILD) --prefix '$(PREFIX)'

test: deps-test build core-only sanitize
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# any finding fails its test. Leaks are checked in the core's tests; Qt and
# the font libraries keep caches until exit that LeakSanitizer would report.
export ASAN_OPTIONS  := halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
sanitize: deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVALDRUNE_SANITIZE=ON -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=$(ASAN_OPTIONS):detect_leaks=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L core
	ASAN_OPTIONS=$(ASAN_OPTIONS):detect_leaks=0 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE core

# The core on its own, configured without the window, so that its build and
# tests can never come to depend on Qt.
core-only: deps-core
	cmake -S . -B $(CORE_BUILD) $(CMAKE_FLAGS) -DVALDRUNE_BUILD_UI=OFF -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(CORE_BUILD) -j $(JOBS)
	ctest --test-dir $(CORE_BUILD) --output-on-failure -j $(JOBS)

# Each target starts from the committed seeds and a working corpus of its
# own in the build folder; any crash or broken invariant fails the run.
fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDRUNE_FUZZ=ON \
	  -DVALDRUNE_BUILD_UI=OFF -DVALDRUNE_BUILD_TESTS=OFF -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@set -o pipefail; for t in save_ops text_lookup; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t && \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s" && \
	  ./$(FUZZ_BUILD)/fuzz/$${t}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t 2>&1 | tail -n 12 || exit 1; \
	done

# Replays the seeds and the working corpora of `make fuzz` through a build
# instrumented for coverage and reports the core's coverage.
COVERAGE_BUILD ?= build-fuzz-coverage
fuzz-coverage: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDRUNE_FUZZ=ON \
	  -DVALDRUNE_COVERAGE=ON -DVALDRUNE_BUILD_UI=OFF -DVALDRUNE_BUILD_TESTS=OFF
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	@set -e; for t in save_ops text_lookup; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  LLVM_PROFILE_FILE=$(COVERAGE_BUILD)/$$t.profraw ./$(COVERAGE_BUILD)/fuzz/$${t}_fuzzer -runs=0 \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t >/dev/null 2>&1; \
	done
	llvm-profdata merge -o $(COVERAGE_BUILD)/all.profdata $(COVERAGE_BUILD)/*.profraw
	llvm-cov report ./$(COVERAGE_BUILD)/fuzz/save_ops_fuzzer -object ./$(COVERAGE_BUILD)/fuzz/text_lookup_fuzzer \
	  -instr-profile=$(COVERAGE_BUILD)/all.profdata core/

bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVALDRUNE_BUILD_TESTS=OFF -DVALDRUNE_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./$(BENCH_BUILD)/bench/core_bench
	./$(BENCH_BUILD)/bench/startup/startup_compare

package: deps-package build
	cmake --build $(BUILD) --target package
	@ls -1 $(BUILD)/*.deb

# The window at 1:1 and on scaled screens: docs/screenshot@1.25x.png and so on;
# then under each one-font configuration of the window's tests, as on a
# machine whose only Chinese font is that one: docs/fonts/<font>.png. The
# restore dialog goes beside them: docs/restore.png and docs/fonts/restore-<font>.png. The
# configuration without any Chinese font is only for the test that the window
# still opens; its picture, all boxes, documents nothing.
SCREENSHOT_SCALES ?= 1.25 1.5 2
screenshot: deps-shot build
	xvfb-run -a -s "-screen 0 1280x1024x24" ./$(BUILD)/tools/valdrune-screenshot docs/screenshot.png docs/restore.png
	@set -e; for scale in $(SCREENSHOT_SCALES); do \
	  echo "docs/screenshot@$${scale}x.png"; \
	  QT_SCALE_FACTOR=$$scale xvfb-run -a -s "-screen 0 1280x1024x24" \
	    ./$(BUILD)/tools/valdrune-screenshot docs/screenshot@$${scale}x.png; \
	done
	@mkdir -p docs/fonts; set -e; for conf in $(BUILD)/tests/gui/fonts/*.conf; do \
	  font=$$(basename "$$conf" .conf); [ "$$font" != none ] || continue; \
	  echo "docs/fonts/$$font.png docs/fonts/restore-$$font.png"; \
	  FONTCONFIG_FILE=$$(realpath "$$conf") xvfb-run -a -s "-screen 0 1280x1024x24" \
	    ./$(BUILD)/tools/valdrune-screenshot docs/fonts/$$font.png docs/fonts/restore-$$font.png; \
	done

# The window for Windows. Qt for mingw-w64 is built once from Debian's source
# package of the host's Qt (tools/windows/build-qt.sh) into a folder outside
# the repository, ${XDG_CACHE_HOME:-~/.cache}/valdrune/qt-<debian version>-mingw-<recipe>
# unless QT_WIN_PREFIX names another, and reused from there; an archive of the
# same recipe's build in QT_WIN_CACHE (../shared/cache) is unpacked instead
# of building (tools/windows/qt-prefix.sh).
#   make windows-qt          unpacks or builds that Qt (about 50 CPU-minutes), or finds it
#   make windows-gui         builds valdrune-editor.exe and valdrune-save.exe against it and runs
#                            the window's tests and the release's tests under wine
#   make windows-package     the portable zip and the installer, in $(WIN_GUI_BUILD)/release/
#   make windows-screenshot  docs/screenshot-windows.png and docs/restore-windows.png: the
#                            window and its restore dialog under wine
#   make windows-bench       the editor's start-up against its baselines under wine
# The build's wine prefix made, and its wine server kept for a minute after
# the last program (a server that already runs stays: wineserver -p exits
# with 2 then), before the tests start many programs at once: wine's first
# start in a prefix races with itself. Under C.UTF-8 whatever the caller's
# locale, as the tests themselves run: under the POSIX locale of a fresh
# machine, wineboot now and then leaves a prefix without kernel32.
define wine_ready
	mkdir -p $(1)/wineprefix
	WINEPREFIX=$(CURDIR)/$(1)/wineprefix $(WINE_LOCALE) wineserver -p60 || [ $$? = 2 ]
	WINEPREFIX=$(CURDIR)/$(1)/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= $(WINE_LOCALE) wineboot --init
endef
WINE_LOCALE := env -u LC_ALL LANG=C.UTF-8
WIN_GUI_BUILD ?= build-windows-gui
.PHONY: windows windows-qt windows-gui windows-gui-build windows-package windows-screenshot

windows-qt: deps-windows
	JOBS=$(JOBS) tools/windows/qt-prefix.sh

# Configured through the Qt prefix's own toolchain file, which puts the prefix
# on CMake's search path and loads ours for the compiler.
windows-gui-build: windows-qt
	@prefix=$$(tools/windows/qt-prefix.sh --print-prefix) && set -x && \
	cmake -S . -B $(WIN_GUI_BUILD) $(CMAKE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$$prefix/lib/cmake/Qt6/qt.toolchain.cmake \
	  -DQT_CHAINLOAD_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DQT_HOST_PATH=/usr -DVALDRUNE_GTEST_FROM_SOURCE=ON -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(WIN_GUI_BUILD) -j $(JOBS)

# Every test of the window, and of the release; each has a timeout, so that a
# modal box that nobody closes fails its test. The core's and valdrune-save's
# tests run in `make windows`' own build. A test that fails gets a second run,
# as there (a program that a loaded wine does not start).
windows-gui: windows-gui-build
	$(call wine_ready,$(WIN_GUI_BUILD))
	ctest --test-dir $(WIN_GUI_BUILD) --output-on-failure -j $(JOBS) -L 'gui|install' --repeat until-pass:2

windows-package: windows-gui-build
	cmake --build $(WIN_GUI_BUILD) --target windows-package

# The window on wine's own window system (the windows platform) under Xvfb.
# A wine server left by the tests runs without a display; it is stopped
# (wineserver -k exits with 1 when none runs), so that the one started here
# takes Xvfb's.
windows-screenshot: windows-gui-build
	WINEPREFIX=$(CURDIR)/$(WIN_GUI_BUILD)/wineprefix wineserver -k || [ $$? = 1 ]
	WINEPREFIX=$(CURDIR)/$(WIN_GUI_BUILD)/wineprefix WINEDEBUG=-all xvfb-run -a -s "-screen 0 1280x1024x24" \
	  wine $(WIN_GUI_BUILD)/tools/valdrune-screenshot.exe "Z:$(CURDIR)/docs/screenshot-windows.png" \
	    "Z:$(CURDIR)/docs/restore-windows.png"

# The editor's start-up against a bare Qt window, the fair baseline and a bare
# Win32 window, under wine on a display of Xvfb (tools/windows/bench.sh).
.PHONY: windows-bench
windows-bench: deps-windows
	JOBS=$(JOBS) tools/windows/bench.sh

# The core and valdrune-save for x86_64-w64-mingw32, their tests run under
# wine, in a wine prefix inside the build folder (the toolchain file points
# the tests there), so the user's own is never touched. Now and then a
# program fails to start under a loaded wine, with no output at all; a test
# gets a second run, which tells that from a real failure.
windows: deps-windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS) \
	  -DVALDRUNE_BUILD_UI=OFF -DVALDRUNE_GTEST_FROM_SOURCE=ON -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	$(call wine_ready,$(WINDOWS_BUILD))
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2
	$(MAKE) --no-print-directory windows-gui WERROR=$(WERROR)

# CI's own script, which makes a pristine Debian 12 root and runs CI's steps
# in it; see README, "CI".
pristine-ci:
	bash .ci/run

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(CORE_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(WIN_GUI_BUILD)
