# The two commands a newcomer needs:
#   make run    installs what is missing, builds, starts the editor
#   make test   installs what is missing, builds, runs every test
# and for contributors:
#   make bench       builds optimised and runs the benchmarks
#   make screenshot  grabs the real window into docs/screenshot.png, at scale
#                    factors 1.25, 1.5 and 2 into docs/screenshot@1.25x.png etc.,
#                    and under each Chinese font of the tests into docs/fonts/
#   make core-only   builds and tests the core without Qt
#   make fuzz        runs each fuzz target for $(FUZZ_SECONDS) seconds
#   make fuzz-coverage  the core's line coverage reached by the fuzz corpora
#   make package     builds the Debian package into $(BUILD)/
#   make windows     cross-builds the core and valdrune-save for 64-bit Windows
#                    and runs their tests under wine; then builds Qt for Windows
#                    once (make windows-qt), the editor, the zip and the installer,
#                    and runs the window's and the release's tests (make windows-gui)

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
# Stops with what to do when packages must be installed and neither root nor
# sudo can do it.
define need_root
	if [ -n "$(SUDO)" ] && ! command -v sudo >/dev/null 2>&1; then \
	  echo "Neither root nor sudo: as root, run $(1), then run make again." >&2; exit 1; \
	fi
endef

# Debian packages each goal needs.
PKGS_CORE  := cmake make g++ libgtest-dev libgmock-dev
# The command-line tests read its JSON with an independent parser.
PKGS_CORE  += nlohmann-json3-dev
PKGS_UI    := qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
# The window is laid out for WenQuanYi Micro Hei.
PKGS_FONT  := fonts-wqy-microhei
# The window's layout tests run under each of these Chinese fonts in turn;
# DejaVu Sans Condensed gives AR PL UMing narrow digits and spaces.
PKGS_TEST_FONTS := fonts-wqy-microhei fonts-wqy-zenhei fonts-noto-cjk fonts-droid-fallback fonts-arphic-uming \
                   fonts-dejavu-extra
PKGS_BENCH := libbenchmark-dev
PKGS_SHOT  := xvfb xauth
PKGS_FUZZ  := clang libclang-rt-14-dev llvm
# The hicolor PNG icons are rendered from the window's SVG at build time.
PKGS_UI    += librsvg2-bin
# CPack's DEB generator: dpkg-shlibdeps finds the libraries, file the programs.
PKGS_PACKAGE := dpkg-dev file
# The install tests: the validators, lintian and hardening-check (devscripts)
# for the package, and Xvfb for the packaged editor.
PKGS_INSTALL := desktop-file-utils appstream lintian devscripts xvfb x11-utils
# The Windows build: the cross compiler, wine to run the tests, GoogleTest's
# sources to build it for Windows, Xvfb for the console wine opens as a window.
PKGS_WINDOWS := cmake make g++-mingw-w64-x86-64-posix wine64 googletest xvfb xauth

CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings in our own code are errors where we build to test (make test, and
# CI's make fuzz); any other build, a package's among them, keeps them warnings.
WERROR ?= OFF
test: WERROR = ON

.PHONY: windows deps-windows run test sanitize bench screenshot core-only fuzz fuzz-coverage deps-core deps-ui deps-font deps-test-fonts \
        deps-bench deps-shot deps-fuzz deps-locale build clean

# Installs the listed packages that are not installed yet.
define install
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  $(call need_root,apt-get install$$missing); \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps-core:
	$(call install,$(PKGS_CORE))

deps-ui: deps-core
	$(call install,$(PKGS_UI) $(PKGS_FONT))

deps-font:
	$(call install,$(PKGS_FONT))

deps-test-fonts:
	$(call install,$(PKGS_TEST_FONTS))

deps-bench: deps-ui
	$(call install,$(PKGS_BENCH))

deps-shot: deps-ui
	$(call install,$(PKGS_SHOT))

deps-fuzz: deps-core
	$(call install,$(PKGS_FUZZ))

# The window's tests also run under a Chinese locale, which must exist.
TEST_LOCALE := zh_CN.UTF-8
deps-locale:
	$(call install,locales)
	@locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' || { \
	  $(call need_root,localedef -i zh_CN -f UTF-8 $(TEST_LOCALE)); \
	  echo "Generating the locale $(TEST_LOCALE)"; $(SUDO) localedef -i zh_CN -f UTF-8 $(TEST_LOCALE); }

.PHONY: package deps-package deps-install
deps-package: deps-ui
	$(call install,$(PKGS_PACKAGE))

deps-install: deps-package
	$(call install,$(PKGS_INSTALL))

build: deps-ui
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# Builds only the editor and what it is made of, not the tests.
run: deps-ui
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target valdrune-editor
	./$(BUILD)/app/valdrune-editor

test: deps-locale deps-test-fonts deps-install build core-only sanitize
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# any finding fails its test. Leaks are checked in the core's tests; Qt and
# the font libraries keep caches until exit that LeakSanitizer would report.
export ASAN_OPTIONS  := halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS := halt_on_error=1:print_stacktrace=1
sanitize: deps-ui deps-locale deps-test-fonts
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
# configuration without any Chinese font is only for the test that the window
# still opens; its picture, all boxes, documents nothing.
SCREENSHOT_SCALES ?= 1.25 1.5 2
screenshot: deps-shot deps-test-fonts build
	xvfb-run -a -s "-screen 0 1280x1024x24" ./$(BUILD)/tools/valdrune-screenshot docs/screenshot.png
	@set -e; for scale in $(SCREENSHOT_SCALES); do \
	  echo "docs/screenshot@$${scale}x.png"; \
	  QT_SCALE_FACTOR=$$scale xvfb-run -a -s "-screen 0 1280x1024x24" \
	    ./$(BUILD)/tools/valdrune-screenshot docs/screenshot@$${scale}x.png; \
	done
	@mkdir -p docs/fonts; set -e; for conf in $(BUILD)/tests/gui/fonts/*.conf; do \
	  font=$$(basename "$$conf" .conf); [ "$$font" != none ] || continue; echo "docs/fonts/$$font.png"; \
	  FONTCONFIG_FILE=$$(realpath "$$conf") xvfb-run -a -s "-screen 0 1280x1024x24" \
	    ./$(BUILD)/tools/valdrune-screenshot docs/fonts/$$font.png; \
	done

# The window for Windows. Qt for mingw-w64 is built once from Debian's source
# package of the host's Qt (tools/windows/build-qt.sh) into a folder outside
# the repository, ${XDG_CACHE_HOME:-~/.cache}/valdrune/qt-<version>-mingw
# unless QT_WIN_PREFIX names another, and reused from there.
#   make windows-qt          builds that Qt (about 50 CPU-minutes), or finds it
#   make windows-gui         builds valdrune-editor.exe and valdrune-save.exe against it and runs
#                            the window's tests and the release's tests under wine
#   make windows-package     the portable zip and the installer, in $(WIN_GUI_BUILD)/release/
#   make windows-screenshot  docs/screenshot-windows.png: the window under wine
QT_WIN_PREFIX ?=
# The build's wine prefix made, and its wine server kept for a minute after
# the last program (a server that already runs stays), before the tests start
# many programs at once: wine's first start in a prefix races with itself.
define wine_ready
	mkdir -p $(1)/wineprefix
	WINEPREFIX=$(CURDIR)/$(1)/wineprefix wineserver -p60 || true
	WINEPREFIX=$(CURDIR)/$(1)/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wineboot --init
endef
WIN_GUI_BUILD ?= build-windows-gui
# The Qt build: the source package (dpkg-dev unpacks it), the host's moc, rcc
# and uic, the cross compiler. The window build: the icons drawn on the build
# machine, the .ico, and wine with the test font.
PKGS_WINDOWS_QT  := dpkg-dev qt6-base-dev qt6-base-dev-tools cmake ninja-build g++-mingw-w64-x86-64-posix
PKGS_WINDOWS_GUI := librsvg2-bin icoutils fonts-wqy-microhei fontconfig wine64 xvfb xauth x11-utils \
                    nsis zip unzip
.PHONY: windows-qt windows-gui windows-gui-build windows-package windows-screenshot deps-windows-qt deps-windows-gui
deps-windows-qt:
	$(call install,$(PKGS_WINDOWS_QT))

deps-windows-gui: deps-windows-qt deps-locale
	$(call install,$(PKGS_WINDOWS_GUI))

windows-qt: deps-windows-qt
	JOBS=$(JOBS) tools/windows/build-qt.sh $(QT_WIN_PREFIX)

# Configured through the Qt prefix's own toolchain file, which puts the prefix
# on CMake's search path and loads ours for the compiler.
windows-gui-build: windows-qt deps-windows-gui
	@prefix=$$(tools/windows/build-qt.sh --print-prefix $(QT_WIN_PREFIX)) && set -x && \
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
# A wine server left by the tests runs without a display; it is stopped, so
# that the one started here takes Xvfb's.
windows-screenshot: windows-gui-build deps-shot
	WINEPREFIX=$(CURDIR)/$(WIN_GUI_BUILD)/wineprefix wineserver -k || true
	WINEPREFIX=$(CURDIR)/$(WIN_GUI_BUILD)/wineprefix WINEDEBUG=-all xvfb-run -a -s "-screen 0 1280x1024x24" \
	  wine $(WIN_GUI_BUILD)/tools/valdrune-screenshot.exe "Z:$(CURDIR)/docs/screenshot-windows.png"

# The core and valdrune-save for x86_64-w64-mingw32, their tests run under
# wine, in a wine prefix inside the build folder (the toolchain file points
# the tests there), so the user's own is never touched. Now and then a
# program fails to start under a loaded wine, with no output at all; a test
# gets a second run, which tells that from a real failure.
deps-windows:
	$(call install,$(PKGS_WINDOWS))

windows: deps-windows deps-locale
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS) \
	  -DVALDRUNE_BUILD_UI=OFF -DVALDRUNE_GTEST_FROM_SOURCE=ON -DVALDRUNE_WERROR=$(WERROR)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	$(call wine_ready,$(WINDOWS_BUILD))
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2
	$(MAKE) --no-print-directory windows-gui WERROR=$(WERROR)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(CORE_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(WIN_GUI_BUILD)
