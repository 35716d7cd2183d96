#!/bin/bash
# Installs the Debian packages a goal of the Makefile needs, the ones that are
# missing, all with one apt-get, and makes the zh_CN.UTF-8 locale for the
# goals whose tests run under it:
#
#   tools/build/deps.sh GOAL          GOAL: core run test bench shot fuzz package windows
#   tools/build/deps.sh --list GOAL   prints GOAL's packages, one a line, and installs nothing
#
# Through sudo when not root (sudo drops most of the environment, so the
# frontend goes through env). Without root and without sudo it stops and
# prints the one command that does all of it.
set -euo pipefail

# Debian packages, by what needs them.
core=(cmake make g++ libgtest-dev libgmock-dev)
# The command-line tests read its JSON with an independent parser.
core+=(nlohmann-json3-dev)
# The hicolor PNG icons are rendered from the window's SVG at build time.
ui=(qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins librsvg2-bin)
# Qt's own texts (dialogs, buttons, context menus) in Simplified Chinese.
ui+=(qt6-translations-l10n)
# The window is laid out for WenQuanYi Micro Hei.
font=(fonts-wqy-microhei)
# The window's layout tests run under each of these Chinese fonts in turn;
# DejaVu Sans Condensed gives AR PL UMing narrow digits and spaces.
test_fonts=(fonts-wqy-microhei fonts-wqy-zenhei fonts-noto-cjk fonts-droid-fallback fonts-arphic-uming
            fonts-dejavu-extra)
bench=(libbenchmark-dev)
shot=(xvfb xauth)
fuzz=(clang libclang-rt-14-dev llvm)
# CPack's DEB generator: dpkg-shlibdeps finds the libraries, file the programs.
package=(dpkg-dev file)
# The install tests: the validators, lintian and hardening-check (devscripts)
# for the package, and Xvfb for the packaged editor.
install_tests=(desktop-file-utils appstream lintian devscripts xvfb x11-utils)
# The window's tests also run under a Chinese locale, made from this package.
locale=(locales)
# Qt for Windows: unpacked from a cache archive (xz), or built from the source
# package (dpkg-dev unpacks it) with the host's moc, rcc and uic and the cross
# compiler.
windows_qt=(xz-utils dpkg-dev qt6-base-dev qt6-base-dev-tools cmake ninja-build g++-mingw-w64-x86-64-posix)
# The Windows build: the cross compiler; wine (wine, wineboot, wineserver)
# to run the tests; GoogleTest's sources to build it for Windows; the icons
# drawn on the build machine and the .ico; the test font; Xvfb for the
# installed editor; NSIS and zip for the release; Qt's Chinese texts, which
# the editor carries as a resource.
windows=("${core[@]}" "${windows_qt[@]}" g++-mingw-w64-x86-64-posix wine wine64 googletest
         librsvg2-bin icoutils fonts-wqy-microhei fontconfig xvfb xauth x11-utils nsis zip unzip
         qt6-translations-l10n "${locale[@]}")

# What each goal installs, all at once, before it builds anything, and
# whether its tests need the locale.
run=("${core[@]}" "${ui[@]}" "${font[@]}")
needs_locale=no
case "${@: -1}" in
    core) packages=("${core[@]}") ;;
    run) packages=("${run[@]}") ;;
    test)
        packages=("${run[@]}" "${test_fonts[@]}" "${package[@]}" "${install_tests[@]}" "${locale[@]}")
        needs_locale=yes
        ;;
    bench) packages=("${run[@]}" "${bench[@]}") ;;
    shot) packages=("${run[@]}" "${test_fonts[@]}" "${shot[@]}") ;;
    fuzz) packages=("${core[@]}" "${fuzz[@]}") ;;
    package) packages=("${run[@]}" "${package[@]}") ;;
    windows)
        packages=("${windows[@]}")
        needs_locale=yes
        ;;
    *)
        echo "usage: $0 [--list] core|run|test|bench|shot|fuzz|package|windows" >&2
        exit 2
        ;;
esac
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | LC_ALL=C sort -u)

if [ "$#" = 2 ] && [ "$1" = --list ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi
[ "$#" = 1 ] || { echo "usage: $0 [--list] GOAL" >&2; exit 2; }

# The zh_CN.UTF-8 locale the window's tests run under.
test_locale=zh_CN.UTF-8
make_locale="localedef -i zh_CN -f UTF-8 $test_locale"

missing=""
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=" $p"
done
locale_step=""
if [ "$needs_locale" = yes ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    locale_step=$make_locale
fi
[ -n "$missing$locale_step" ] || exit 0

sudo=""
if [ "$(id -u)" != 0 ]; then
    sudo=sudo
    if ! command -v sudo >/dev/null 2>&1; then
        cmd=""
        [ -z "$missing" ] || cmd="apt-get update && apt-get install -y$missing"
        [ -z "$locale_step" ] || cmd="${cmd:+$cmd && }$locale_step"
        echo "Neither root nor sudo: as root, run" >&2
        echo "  $cmd" >&2
        echo "then run make again." >&2
        exit 1
    fi
fi
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086 # one word a package
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
if [ -n "$locale_step" ]; then
    echo "Generating the locale $test_locale"
    # shellcheck disable=SC2086 # the command and its arguments
    $sudo $locale_step
fi
