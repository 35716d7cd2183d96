#!/bin/bash
# Grabs the real window and its restore dialog into docs/, with the build's
# screenshot tool:
#
#   tools/build/screenshot.sh linux BUILD [SCALE...]
#       under Xvfb: docs/screenshot.png and docs/restore.png; the window on
#       scaled screens, docs/screenshot@<SCALE>x.png; then under each
#       one-font configuration of the window's tests, as on a machine whose
#       only Chinese font is that one, docs/fonts/<font>.png and
#       docs/fonts/restore-<font>.png. The configuration without any Chinese
#       font is only for the test that the window still opens; its picture,
#       all boxes, documents nothing.
#   tools/build/screenshot.sh windows WINDOWS_GUI_BUILD
#       the Windows build under wine, on wine's own window system under Xvfb:
#       docs/screenshot-windows.png and docs/restore-windows.png
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# The restore dialog shows its copies' times in local time; the copies' own are
# fixed by the screenshot tool.
export TZ=UTC

screen=(-a -s "-screen 0 1280x1024x24")
case "${1:-}" in
    linux)
        [ $# -ge 2 ] || { echo "usage: $0 linux BUILD [SCALE...]" >&2; exit 2; }
        tool=$(realpath "$2/tools/valdrune-screenshot") fonts=$2/tests/gui/fonts
        shift 2
        xvfb-run "${screen[@]}" "$tool" docs/screenshot.png docs/restore.png
        for scale in "$@"; do
            echo "docs/screenshot@${scale}x.png"
            QT_SCALE_FACTOR=$scale xvfb-run "${screen[@]}" "$tool" "docs/screenshot@${scale}x.png"
        done
        mkdir -p docs/fonts
        for conf in "$fonts"/*.conf; do
            font=$(basename "$conf" .conf)
            [ "$font" != none ] || continue
            echo "docs/fonts/$font.png docs/fonts/restore-$font.png"
            FONTCONFIG_FILE=$(realpath "$conf") xvfb-run "${screen[@]}" \
                "$tool" "docs/fonts/$font.png" "docs/fonts/restore-$font.png"
        done
        ;;
    windows)
        [ $# = 2 ] || { echo "usage: $0 windows WINDOWS_GUI_BUILD" >&2; exit 2; }
        build=$(realpath "$2")
        export WINEPREFIX=$build/wineprefix
        # A wine server left by the tests runs without a display; it is
        # stopped (wineserver -k exits with 1 when none runs), so that the one
        # started here takes Xvfb's.
        wineserver -k || [ $? = 1 ]
        WINEDEBUG=-all xvfb-run "${screen[@]}" wine "$build/tools/valdrune-screenshot.exe" \
            "Z:$PWD/docs/screenshot-windows.png" "Z:$PWD/docs/restore-windows.png"
        ;;
    *)
        echo "usage: $0 linux BUILD [SCALE...] | windows WINDOWS_GUI_BUILD" >&2
        exit 2
        ;;
esac
