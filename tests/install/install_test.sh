#!/bin/bash
# Checks what `cmake --install` and the Debian package put on a system.
#
#   install_test.sh tree       BUILD ROOT CMAKE    install BUILD into ROOT/usr
#   install_test.sh files      ROOT SRC WITH_CLI   every expected file, and nothing outside usr/
#   install_test.sh references ROOT VERSION        the desktop entry and the metainfo agree with the files
#   install_test.sh docs       ROOT SRC VERSION    the copyright file, the changelog and the manual pages
#   install_test.sh desktop    ROOT                desktop-file-validate
#   install_test.sh metainfo   ROOT                appstreamcli validate, validate-tree
#   install_test.sh package    BUILD SRC WITH_CLI CPACK HARDENED
#                                                  cpack, the package's fields, its files, the programs'
#                                                  hardening (HARDENED=1), and the packaged editor
#                                                  started under Xvfb until its window shows
#   install_test.sh uninstall  CASE BUILD SRC CMAKE
#                                                  make install's and make uninstall's scripts
#                                                  (tools/build/) on a temporary prefix: nothing is left
#                                                  that was not there before, and nothing of the user's goes
#
# The build gives the application id and the display name, the window's
# caption, in VALDRUNE_APP_ID and VALDRUNE_DISPLAY_NAME.
# A missing tool skips the test (exit 77), except under CI=true, where it fails.
set -euo pipefail

APP_ID=${VALDRUNE_APP_ID:?the build gives the application id in VALDRUNE_APP_ID}
CAPTION=${VALDRUNE_DISPLAY_NAME:?the build gives the display name in VALDRUNE_DISPLAY_NAME}
ICON_SIZES=(16 24 32 48 64 128 256)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# need TOOL DEBIAN-PACKAGE ...
need() {
    while [ $# -ge 2 ]; do
        if ! command -v "$1" >/dev/null 2>&1; then
            if [ "${CI:-}" = true ]; then
                fail "$1 is missing (Debian package $2)"
            fi
            echo "SKIP: $1 is missing (Debian package $2)"
            exit 77
        fi
        shift 2
    done
}

# png_size FILE: prints "WIDTHxHEIGHT" from the PNG header, or fails.
png_size() {
    local header
    header=$(od -An -tx1 -N24 -v "$1" | tr -d ' \n')
    case "$header" in
        89504e470d0a1a0a0000000d49484452*) ;;
        *) fail "$1 is not a PNG image" ;;
    esac
    echo "$((16#${header:32:8}))x$((16#${header:40:8}))"
}

# desktop_key FILE KEY: the value of KEY in the [Desktop Entry] group.
desktop_key() {
    sed -n '/^\[Desktop Entry\]$/,/^\[/{s/^'"$2"'=//p}' "$1"
}

check_files() {
    local root=$1 src=$2 with_cli=$3
    local usr=$root/usr share=$root/usr/share
    local -a programs=(valdrune-editor)
    [ "$with_cli" = 1 ] && programs+=(valdrune-save)

    for program in "${programs[@]}"; do
        [ -f "$usr/bin/$program" ] && [ -x "$usr/bin/$program" ] || fail "$usr/bin/$program is not an executable file"
        local page=$share/man/man1/$program.1.gz
        gzip -t "$page" 2>/dev/null || fail "no manual page $page"
    done
    local doc=$share/doc/valdrune-editor
    [ -f "$doc/copyright" ] || fail "no copyright file $doc/copyright"
    gzip -t "$doc/changelog.Debian.gz" 2>/dev/null || fail "no changelog $doc/changelog.Debian.gz"
    cmp -s "$doc/examples/example.data" "$src/examples/example.data" || fail "no example save $doc/examples/example.data"
    if [ "$with_cli" = 1 ]; then
        "$usr/bin/valdrune-save" show "$doc/examples/example.data" 4 >/dev/null ||
            fail "the installed valdrune-save cannot show the installed example save"
    fi
    [ -f "$share/applications/$APP_ID.desktop" ] || fail "no desktop entry $share/applications/$APP_ID.desktop"
    [ -f "$share/metainfo/$APP_ID.metainfo.xml" ] || fail "no metainfo $share/metainfo/$APP_ID.metainfo.xml"

    for size in "${ICON_SIZES[@]}"; do
        local png=$share/icons/hicolor/${size}x${size}/apps/$APP_ID.png
        [ -f "$png" ] || fail "no ${size}x${size} icon $png"
        [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png"), not ${size}x${size}"
    done
    local svg=$share/icons/hicolor/scalable/apps/$APP_ID.svg
    cmp -s "$svg" "$src/ui/resources/valdrune.svg" || fail "$svg is not the window's icon"

    local shot=$share/doc/valdrune-editor/screenshot.png
    cmp -s "$shot" "$src/docs/screenshot.png" || fail "$shot is not docs/screenshot.png"

    local outside
    outside=$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)
    [ -z "$outside" ] || fail "installed outside usr/: $outside"
    echo "all expected files are installed under $usr"
}

check_references() {
    local root=$1 version=$2
    local share=$root/usr/share
    local desktop=$share/applications/$APP_ID.desktop
    local metainfo=$share/metainfo/$APP_ID.metainfo.xml

    [ "$(desktop_key "$desktop" Name)" = "$CAPTION" ] || fail "desktop Name is not the window caption"
    local key program
    for key in Exec TryExec; do
        program=$(desktop_key "$desktop" "$key")
        program=${program%% *}
        [ "$program" = valdrune-editor ] || fail "desktop $key is \"$program\", not valdrune-editor"
        [ -x "$root/usr/bin/$program" ] || fail "desktop $key names $program, which is not installed"
    done
    # The file a file manager opens with the editor, or drops onto its entry.
    [ "$(desktop_key "$desktop" Exec)" = "valdrune-editor %f" ] || fail "desktop Exec does not pass the file (%f)"
    local icon
    icon=$(desktop_key "$desktop" Icon)
    [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "desktop Icon \"$icon\" is not an installed icon"
    [ -n "$(desktop_key "$desktop" StartupWMClass)" ] || fail "desktop entry has no StartupWMClass"

    grep -q "<id>$APP_ID</id>" "$metainfo" || fail "metainfo id is not $APP_ID"
    grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $APP_ID.desktop"

    # provides lists exactly the installed programs
    local provided installed
    provided=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo" | sort)
    installed=$(ls "$root/usr/bin" | sort)
    [ "$provided" = "$installed" ] || fail "metainfo provides [$provided] but usr/bin holds [$installed]"

    # the newest release is this version
    local release
    release=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo" | head -n 1)
    [ "$release" = "$version" ] || fail "newest release in the metainfo is \"$release\", the project is $version"

    # the screenshot: an http(s) address of screenshot.png, with the installed picture's size
    local image url width height
    image=$(grep '<image type="source"' "$metainfo") || fail "metainfo has no source screenshot"
    url=$(sed -n 's:.*<image[^>]*>\(.*\)</image>.*:\1:p' <<<"$image")
    width=$(sed -n 's:.* width="\([0-9]*\)".*:\1:p' <<<"$image")
    height=$(sed -n 's:.* height="\([0-9]*\)".*:\1:p' <<<"$image")
    [[ "$url" =~ ^https?://[^/]+/.*screenshot\.png$ ]] || fail "screenshot address \"$url\" is not an http(s) URL of screenshot.png"
    [ "${width}x${height}" = "$(png_size "$share/doc/valdrune-editor/screenshot.png")" ] ||
        fail "metainfo gives the screenshot as ${width}x${height}, the picture is $(png_size "$share/doc/valdrune-editor/screenshot.png")"
    echo "desktop entry, icons, programs and metainfo agree"
}

# The copyright file in Debian's format holds LICENSE's holder and text; the
# changelog's newest entry is this version; the manual page of valdrune-save
# names every command and option the program's help names; the manual pages
# read without a dropped character in the POSIX locale and in UTF-8.
check_docs() {
    local root=$1 src=$2 version=$3
    need dpkg-parsechangelog dpkg-dev
    local doc=$root/usr/share/doc/valdrune-editor
    local copyright=$doc/copyright

    head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$copyright is not in Debian's copyright format"
    local holder
    holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
    grep -qxF "Copyright: $holder" "$copyright" || fail "$copyright does not name \"$holder\" from LICENSE"
    grep -qx 'License: Expat' "$copyright" || fail "$copyright does not give the licence as Expat (MIT)"
    # The licence text: the continuation lines after "License:", one space
    # off, " ." for an empty line.
    diff <(sed -n '/^License: /,/^[^ ]/{/^ /p}' "$copyright" | sed 's/^ //; s/^\.$//') \
        <(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE") ||
        fail "the licence text in $copyright is not LICENSE's"

    local changelog=$TMP_DOCS/changelog
    zcat "$doc/changelog.Debian.gz" >"$changelog"
    local newest
    newest=$(dpkg-parsechangelog -l "$changelog" -S Version) || fail "changelog.Debian.gz does not parse"
    [ "${newest%-*}" = "$version" ] || fail "the changelog's newest entry is $newest, the project is $version"

    local save=$root/usr/bin/valdrune-save page
    if [ -x "$save" ]; then
        page=$(zcat "$root/usr/share/man/man1/valdrune-save.1.gz")
        local command option
        for command in $("$save" --help | sed -n '/^命令：$/,/^$/{s/^  \([a-z][a-z-]*\) .*/\1/p}'); do
            grep -qx "\\.B valdrune-save $command" <<<"$page" || fail "the manual page's synopsis lacks $command"
            grep -q "^\\.BI \"$command " <<<"$page" || fail "the manual page does not describe $command"
            for option in $("$save" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
                grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page lacks $command's option $option"
            done
        done
        [ -n "${command:-}" ] || fail "valdrune-save --help lists no commands"
    fi

    # Each page reads whole in the POSIX locale, as on a fresh machine, and
    # in UTF-8: troff warns of every character the terminal's encoding cannot
    # show, and leaves it out of the text.
    need man man-db
    local gz locale warnings=$TMP_DOCS/warnings
    for gz in "$root"/usr/share/man/man1/*.1.gz; do
        for locale in C C.UTF-8; do
            LC_ALL=$locale MANWIDTH=80 man --warnings -l "$gz" >"$TMP_DOCS/page" 2>"$warnings" ||
                fail "man cannot show $gz under LANG=$locale"
            [ -s "$TMP_DOCS/page" ] || fail "man shows nothing of $gz under LANG=$locale"
            [ ! -s "$warnings" ] || fail "man warns about $(basename "$gz") under LANG=$locale: $(cat "$warnings")"
        done
    done
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/valdrune-editor.1.gz" | grep -qF '(打开存档)' ||
        fail "the editor's manual page does not name 打开存档 under LANG=C.UTF-8"
    echo "copyright, changelog and manual pages agree with LICENSE, the version and the programs"
}

validate_desktop() {
    need desktop-file-validate desktop-file-utils
    local file=$1/usr/share/applications/$APP_ID.desktop out status=0
    out=$(desktop-file-validate "$file" 2>&1) || status=$?
    printf '%s\n' "$out"
    [ "$status" = 0 ] || fail "desktop-file-validate exited with $status"
    # Hints pass (Game and Utility are both main categories); warnings do not.
    if grep -E ': (error|warning): ' <<<"$out"; then
        fail "desktop-file-validate reports errors or warnings"
    fi
    echo "desktop-file-validate: exit 0"
}

validate_metainfo() {
    need appstreamcli appstream
    local file=$1/usr/share/metainfo/$APP_ID.metainfo.xml status=0
    # --strict fails on anything above pedantic; --pedantic shows the rest too.
    appstreamcli validate --no-net --strict --pedantic "$file" || status=$?
    [ "$status" = 0 ] || fail "appstreamcli validate exited with $status"
    echo "appstreamcli validate: exit 0"
    # The installed tree as a whole: the metainfo's desktop entry is there.
    appstreamcli validate-tree --no-net --strict --pedantic "$1" || status=$?
    [ "$status" = 0 ] || fail "appstreamcli validate-tree exited with $status"
    echo "appstreamcli validate-tree: exit 0"
}

# --- package -----------------------------------------------------------------------

TMP=""
XVFB_PID=""
EDITOR_PID=""
# stop PID: TERM, then KILL if it is still there after a bounded wait.
stop() {
    local pid=$1 i
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    stop "$EDITOR_PID"
    stop "$XVFB_PID"
    [ -z "$TMP" ] || rm -rf "$TMP"
}

# depends_has DEPENDS ALTERNATIVES...: one comma-separated entry of DEPENDS is
# exactly these alternatives (each possibly versioned).
depends_has() {
    local depends=$1
    shift
    local want entry
    want=$(printf '%s | ' "$@")
    want=${want% | }
    while IFS= read -r entry; do
        entry=$(sed -E 's/ *\([^)]*\)//g; s/^ +//; s/ +$//' <<<"$entry")
        [ "$entry" = "$want" ] && return 0
    done < <(tr ',' '\n' <<<"$depends")
    return 1
}

# window_of PID: the id of a viewable top-level window of process PID titled CAPTION.
window_of() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
        [ "$(xprop -id "$id" -notype _NET_WM_PID 2>/dev/null)" = "_NET_WM_PID = $1" ] || continue
        [ "$(xprop -id "$id" -notype _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME = \"$CAPTION\"" ] || continue
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        echo "$id"
        return 0
    done
    return 1
}

check_package() {
    local build=$1 src=$2 with_cli=$3 cpack=$4 hardened=$5
    need dpkg-deb dpkg dpkg-shlibdeps dpkg-dev file file Xvfb xvfb xwininfo x11-utils xprop x11-utils
    need lintian lintian
    [ "$hardened" = 1 ] && need hardening-check devscripts
    trap cleanup EXIT
    trap 'exit 1' INT TERM HUP
    TMP=$(mktemp -d "${TMPDIR:-/tmp}/valdrune-package.XXXXXX")

    # cpack first brings the build tree up to date (its preinstall step), which
    # is a no-op after the build that precedes the tests.
    if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$TMP/out" >"$TMP/cpack.log" 2>&1; then
        cat "$TMP/cpack.log"
        find "$TMP/out" -name '*.log' -exec tail -n 40 {} +
        fail "cpack failed"
    fi
    local -a debs=("$TMP"/out/*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
    local deb=${debs[0]}
    echo "package: $(basename "$deb")"
    dpkg-deb -f "$deb"

    [ "$(dpkg-deb -f "$deb" Package)" = valdrune-editor ] || fail "package is not named valdrune-editor"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong Architecture"
    [[ "$(dpkg-deb -f "$deb" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not \"Name <address>\""
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    depends_has "$depends" libqt6widgets6 || fail "Depends lacks libqt6widgets6: $depends"
    depends_has "$depends" libqt6gui6 || fail "Depends lacks libqt6gui6: $depends"
    depends_has "$depends" libc6 || fail "Depends lacks libc6: $depends"
    depends_has "$depends" libqt6svg6 || fail "Depends lacks libqt6svg6: $depends"
    depends_has "$depends" qt6-translations-l10n || fail "Depends lacks qt6-translations-l10n (Qt's Chinese texts): $depends"
    depends_has "$depends" fonts-wqy-microhei fonts-noto-cjk fonts-wqy-zenhei fonts-droid-fallback ||
        fail "Depends lacks the window's fonts, WenQuanYi Micro Hei first: $depends"
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section is \"$(dpkg-deb -f "$deb" Section)\", not utils"
    run_lintian "$deb"

    # Every file belongs to root, and the programs carry no debugging symbols.
    local owners
    owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
    [ "$owners" = root/root ] || fail "files in the package are owned by: $owners"
    local root=$TMP/root
    dpkg-deb -x "$deb" "$root"
    check_files "$root" "$src" "$with_cli"
    local program
    for program in "$root"/usr/bin/*; do
        ! file "$program" | grep -q 'not stripped' || fail "$program is not stripped"
    done
    check_hardening "$hardened" "$root"/usr/bin/*

    start_editor "$root"
}

# run_lintian DEB: Debian's package checker finds no error and no warning;
# what it only notes (info, pedantic) is shown.
run_lintian() {
    local out status=0
    out=$(lintian --display-info --pedantic --fail-on error,warning "$1" 2>&1) || status=$?
    printf '%s\n' "$out"
    ! grep -E '^[EW]: ' <<<"$out" >/dev/null || fail "lintian reports errors or warnings"
    [ "$status" = 0 ] || fail "lintian exited with $status"
    echo "lintian: no errors, no warnings"
}

# check_hardening HARDENED PROGRAM...: hardening-check passes on every program
# of a hardened build.
check_hardening() {
    local hardened=$1
    shift
    if [ "$hardened" != 1 ]; then
        echo "not a hardened build (a Release or RelWithDebInfo build on Linux is): hardening-check skipped"
        return 0
    fi
    # Control flow protection (IBT, SHSTK) cannot show on Debian 12: the C
    # library's start files (Scrt1.o, crti.o, crtn.o) carry no such property,
    # so the linker drops it from every program, the system's own included.
    local status=0
    hardening-check --nocfprotection "$@" || status=$?
    [ "$status" = 0 ] || fail "hardening-check exited with $status"
    echo "hardening-check: exit 0"
}

start_editor() {
    local root=$1 i
    mkdir -p "$TMP/home" "$TMP/runtime"
    chmod 700 "$TMP/runtime"

    # Xvfb picks a free display itself and reports it on fd 3, so parallel
    # runs cannot race for one.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$TMP/display" >"$TMP/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for ((i = 0; i < 300; i++)); do
        grep -q '^[0-9][0-9]*$' "$TMP/display" 2>/dev/null && break
        kill -0 "$XVFB_PID" 2>/dev/null || { cat "$TMP/xvfb.log"; fail "Xvfb did not start"; }
        sleep 0.1
    done
    grep -q '^[0-9][0-9]*$' "$TMP/display" || { cat "$TMP/xvfb.log"; fail "Xvfb reported no display"; }
    export DISPLAY=":$(cat "$TMP/display")"

    # Only what a desktop session would give it: nothing from the build tree.
    env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$TMP/home" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
        XDG_RUNTIME_DIR="$TMP/runtime" QT_QPA_PLATFORM=xcb \
        "$root/usr/bin/valdrune-editor" >"$TMP/editor.log" 2>&1 &
    EDITOR_PID=$!

    local window=""
    for ((i = 0; i < 600; i++)); do
        if ! kill -0 "$EDITOR_PID" 2>/dev/null; then
            local status=0
            wait "$EDITOR_PID" || status=$?
            EDITOR_PID=""
            cat "$TMP/editor.log"
            fail "the installed editor exited with status $status before its window showed"
        fi
        window=$(window_of "$EDITOR_PID") && break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$TMP/editor.log"; xwininfo -root -tree; fail "no window titled \"$CAPTION\" appeared"; }
    echo "window $window of the installed editor: $CAPTION"

    # Docks group the window with its launcher by WM_CLASS.
    local wm_class
    wm_class=$(desktop_key "$root/usr/share/applications/$APP_ID.desktop" StartupWMClass)
    xprop -id "$window" -notype WM_CLASS | grep -q "\"$wm_class\"" ||
        fail "window's $(xprop -id "$window" -notype WM_CLASS) does not hold StartupWMClass $wm_class"
    # The window carries its icon (the window manager and the task bar show it).
    xprop -id "$window" -notype -len 8 _NET_WM_ICON | grep -q '^_NET_WM_ICON = ' ||
        fail "the window has no icon: $(xprop -id "$window" _NET_WM_ICON)"
    stop "$EDITOR_PID"
    EDITOR_PID=""
    if [ -s "$TMP/editor.log" ]; then
        echo "editor output:"
        cat "$TMP/editor.log"
    fi
}

# --- make install, make uninstall ---------------------------------------------------

# listing DIR: every path under DIR with its type, and every file's contents.
listing() {
    (
        cd "$1"
        find . -mindepth 1 -printf '%y %p\n' | LC_ALL=C sort
        find . -type f -exec sha256sum {} + | LC_ALL=C sort
    )
}

# same_listing BEFORE AFTER WHAT: the two listings are equal, or the test fails
# with their difference.
same_listing() {
    diff -u "$1" "$2" >&2 || fail "$3"
}

# The installed programs and the desktop entry are where PREFIX says.
installed_into() {
    local prefix=$1
    [ -x "$prefix/bin/valdrune-editor" ] || fail "make install put no valdrune-editor into $prefix/bin"
    [ -f "$prefix/share/applications/$APP_ID.desktop" ] || fail "make install put no desktop entry into $prefix"
}

check_uninstall() {
    local case=$1 build=$2 src=$3 cmake=$4
    local install=$src/tools/build/install.sh uninstall=$src/tools/build/uninstall.sh
    TMP=$(mktemp -d "${TMPDIR:-/tmp}/valdrune-uninstall.XXXXXX")
    trap cleanup EXIT
    export CMAKE=$cmake
    local records=$TMP/records home=$TMP/home prefix
    mkdir -p "$home"
    case "$case" in
        into_existing_prefix)
            # A prefix that holds the user's own: a program, a desktop entry in
            # the folder the editor's goes into, an empty icon theme folder the
            # install fills. All of it stays as it was.
            prefix=$home/.local
            mkdir -p "$prefix/bin" "$prefix/share/applications" "$prefix/share/icons/hicolor" "$prefix/share/man"
            printf '#!/bin/sh\n' >"$prefix/bin/other-program"
            chmod 755 "$prefix/bin/other-program"
            printf '[Desktop Entry]\nName=other\n' >"$prefix/share/applications/other.desktop"
            listing "$home" >"$TMP/before"
            "$install" "$build" "$prefix" "$records" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "install failed"; }
            installed_into "$prefix"
            "$uninstall" "$build" "$prefix" "$records" || fail "uninstall failed"
            [ -d "$prefix/share/icons/hicolor" ] || fail "the icon theme folder that was there before is gone"
            listing "$home" >"$TMP/after"
            same_listing "$TMP/before" "$TMP/after" "uninstall left the prefix other than it was before the install"
            ;;
        new_prefix)
            # Every folder down to the prefix is made by the install, and goes.
            prefix=$home/made/for/the/prefix
            listing "$home" >"$TMP/before"
            "$install" "$build" "$prefix" "$records" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "install failed"; }
            installed_into "$prefix"
            "$uninstall" "$build" "$prefix/" "$records" || fail "uninstall failed"
            [ ! -e "$home/made" ] || fail "uninstall left $home/made, which the install made"
            listing "$home" >"$TMP/after"
            same_listing "$TMP/before" "$TMP/after" "uninstall left something of a prefix the install made"
            ;;
        twice)
            # The second install finds the first one's folders; they are still its own.
            prefix=$home/prefix
            listing "$home" >"$TMP/before"
            local i
            for i in 1 2; do
                "$install" "$build" "$prefix" "$records" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "install $i failed"; }
            done
            installed_into "$prefix"
            "$uninstall" "$build" "$prefix" "$records" || fail "uninstall failed"
            listing "$home" >"$TMP/after"
            same_listing "$TMP/before" "$TMP/after" "uninstall after two installs left something"
            ;;
        user_file_kept)
            # A note the user put beside the installed docs stays, and so do
            # the folders that hold it; everything else goes.
            prefix=$home/prefix
            "$install" "$build" "$prefix" "$records" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "install failed"; }
            local note=$prefix/share/doc/valdrune-editor/notes.txt
            [ -d "$(dirname "$note")" ] || fail "make install made no $(dirname "$note")"
            echo "mine" >"$note"
            "$uninstall" "$build" "$prefix" "$records" >"$TMP/uninstall.log" || { cat "$TMP/uninstall.log"; fail "uninstall failed"; }
            [ "$(cat "$note")" = mine ] || fail "uninstall removed the user's $note"
            grep -qxF -- "-- Keeping folder, not empty: $(dirname "$note")" "$TMP/uninstall.log" ||
                fail "uninstall did not say that it kept $(dirname "$note")"
            local left
            left=$(cd "$home" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
            [ "$left" = "./prefix ./prefix/share ./prefix/share/doc ./prefix/share/doc/valdrune-editor ./prefix/share/doc/valdrune-editor/notes.txt " ] ||
                fail "uninstall left more than the user's note and its folders: $left"
            ;;
        other_prefix_kept)
            # Each prefix has its own record: uninstalling one leaves the other.
            "$install" "$build" "$home/a" "$records" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "install into a failed"; }
            "$install" "$build" "$home/b" "$records" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "install into b failed"; }
            listing "$home/b" >"$TMP/b-before"
            "$uninstall" "$build" "$home/a" "$records" >/dev/null || fail "uninstall of a failed"
            [ ! -e "$home/a" ] || fail "uninstall left $home/a"
            listing "$home/b" >"$TMP/b-after"
            same_listing "$TMP/b-before" "$TMP/b-after" "uninstalling a changed b"
            "$uninstall" "$build" "$home/b" "$records" >/dev/null || fail "uninstall of b failed"
            [ ! -e "$home/b" ] || fail "uninstall left $home/b"
            [ ! -e "$records" ] || fail "the records outlived the last uninstall: $(ls -R "$records")"
            ;;
        nothing_recorded)
            # Without a record nothing is removed, and the user is told why;
            # a second uninstall finds the first one removed the record.
            prefix=$home/prefix
            mkdir -p "$prefix/bin"
            printf 'x' >"$prefix/bin/valdrune-editor"
            local out status=0
            out=$("$uninstall" "$build" "$prefix" "$records" 2>&1) || status=$?
            [ "$status" = 1 ] || fail "uninstall without a record exited with $status, not 1"
            grep -qF "no install into $prefix is recorded in $records" <<<"$out" ||
                fail "uninstall without a record said: $out"
            [ "$(cat "$prefix/bin/valdrune-editor")" = x ] || fail "uninstall without a record removed a file"
            rm -rf "$prefix"
            "$install" "$build" "$prefix" "$records" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "install failed"; }
            "$uninstall" "$build" "$prefix" "$records" >/dev/null || fail "uninstall failed"
            status=0
            out=$("$uninstall" "$build" "$prefix" "$records" 2>&1) || status=$?
            [ "$status" = 1 ] || fail "a second uninstall exited with $status, not 1"
            grep -qF "no install into $prefix is recorded" <<<"$out" || fail "a second uninstall said: $out"
            ;;
        *) fail "unknown uninstall case \"$case\"" ;;
    esac
    echo "uninstall $case: as before the install"
}

command=${1:-}
shift || true
case "$command" in
    tree)
        [ $# = 3 ] || fail "usage: $0 tree BUILD ROOT CMAKE"
        rm -rf "$2"
        "$3" --install "$1" --prefix "$2/usr"
        ;;
    files) check_files "$@" ;;
    docs)
        TMP_DOCS=$(mktemp -d "${TMPDIR:-/tmp}/valdrune-docs.XXXXXX")
        trap 'rm -rf "$TMP_DOCS"' EXIT
        check_docs "$@"
        ;;
    references) check_references "$@" ;;
    desktop) validate_desktop "$@" ;;
    metainfo) validate_metainfo "$@" ;;
    package) check_package "$@" ;;
    uninstall)
        [ $# = 4 ] || fail "usage: $0 uninstall CASE BUILD SRC CMAKE"
        check_uninstall "$@"
        ;;
    *) fail "unknown command \"$command\"" ;;
esac
