#!/bin/bash
# Makes the wine prefix of a Windows build folder and keeps its wine server
# for a minute after the last program, before the tests start many programs
# at once: wine's first start in a prefix races with itself.
#
#   tools/build/wine-ready.sh BUILD
#
# A server that already runs stays (wineserver -p exits with 2 then). Under
# C.UTF-8 whatever the caller's locale, as the tests themselves run: under the
# POSIX locale of a fresh machine, wineboot now and then leaves a prefix
# without kernel32.
set -euo pipefail

[ $# = 1 ] || { echo "usage: $0 BUILD" >&2; exit 2; }
mkdir -p "$1/wineprefix"
export WINEPREFIX
WINEPREFIX=$(cd "$1/wineprefix" && pwd)
unset LC_ALL
export LANG=C.UTF-8
wineserver -p60 || [ $? = 2 ]
WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wineboot --init
