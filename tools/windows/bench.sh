#!/bin/bash
# The editor's start-up against its baselines (bench/startup) on Windows:
# built optimised against Qt for Windows (qt-prefix.sh) and run under wine,
# on Qt's windows platform and wine's own window system, with a display from
# Xvfb; `make windows-bench` runs it:
#
#   tools/windows/bench.sh
#
# The build is the preset windows-bench (CMakePresets.json), in
# build-windows-bench, which holds the wine prefix too, so the user's own is
# never touched. JOBS sets the build's parallel jobs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$repo/build-windows-bench
jobs=${JOBS:-$(nproc)}

JOBS=$jobs "$here/qt-prefix.sh"
cd "$repo"
QT_WIN_PREFIX=$("$here/qt-prefix.sh" --print-prefix) cmake --preset windows-bench -DVALDRUNE_WERROR="${WERROR:-ON}"
cmake --build --preset windows-bench -j "$jobs"

# Under C.UTF-8 whatever the caller's locale, as the window's tests run. A
# wine server left from an earlier run would hold no display or a stale one:
# it is stopped (wineserver -k exits with 1 when none runs), and the one
# started under Xvfb is stopped again at the end.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LANG=C.UTF-8
unset LC_ALL
mkdir -p "$WINEPREFIX"
wineserver -k || [ $? = 1 ]
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wineboot --init && wine "$1"; status=$?
  wineserver -k || true
  exit $status' bench "$build/bench/startup/startup_compare.exe"
