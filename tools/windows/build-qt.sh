#!/bin/bash
# Builds Qt for Windows (x86_64-w64-mingw32, static Core/Gui/Widgets/Test)
# from Debian's source package of the host's Qt, so that the cross-built
# libraries and the host's moc/uic/rcc are the same version. The result is a
# prefix that is kept outside the repository and reused:
#
#   tools/windows/build-qt.sh [--print-prefix] [PREFIX]
#
# PREFIX defaults to ${XDG_CACHE_HOME:-~/.cache}/valdrune/qt-<version>-mingw.
# A prefix that holds a finished build (its stamp file) is reused as it is.
# --print-prefix only prints the prefix that would be used.
# Environment: JOBS (parallel jobs), TOOLCHAIN (a CMake toolchain file for
# mingw-w64; the repository's cmake/mingw-w64-x86_64.cmake by default).
set -euo pipefail

print_prefix=false
if [ "${1:-}" = --print-prefix ]; then
  print_prefix=true
  shift
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)

# The host Qt's Debian version, e.g. 6.4.2+dfsg-10; the upstream part keys the cache.
deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_version=${deb_version%%+*}
qt_version=${qt_version%%-*}
prefix=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/valdrune/qt-$qt_version-mingw}
stamp=$prefix/.valdrune-qt-build
jobs=${JOBS:-$(nproc)}
toolchain=${TOOLCHAIN:-$repo/cmake/mingw-w64-x86_64.cmake}
# Debian keeps the host Qt's CMake packages in the multiarch folder.
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake

if $print_prefix; then
  echo "$prefix"
  exit 0
fi
if [ -f "$stamp" ]; then
  echo "Qt $qt_version for Windows: reusing $prefix"
  exit 0
fi
[ -f "$toolchain" ] || { echo "build-qt.sh: no toolchain file $toolchain" >&2; exit 1; }

work=$(dirname "$prefix")/qt-$qt_version-mingw-work
mkdir -p "$work"
log=$work/build.log
echo "Qt $qt_version for Windows: building into $prefix (log: $log, $jobs jobs)"
echo "This takes about 50 CPU-minutes: under 10 minutes on 15 cores, half an hour or more on 2."

# apt-get source needs a deb-src line. Mirror each existing Debian source
# (deb822 format) as deb-src, unless one is already there.
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -x Sources >/dev/null; then
  src_list=/etc/apt/sources.list.d/valdrune-deb-src.sources
  echo "Adding $src_list"
  sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/;p' /etc/apt/sources.list.d/debian.sources |
    $SUDO tee "$src_list" >/dev/null
  $SUDO apt-get update -qq
fi

# dpkg-source unpacks the source and applies Debian's patches; ours
# (qt-patches/, each one says why) follow. A source tree left by a build that
# failed is reused only when it holds these same patches.
srcdir=$work/qt6-base-$qt_version
patches=$(cat "$here"/qt-patches/*.patch | sha256sum | cut -d' ' -f1)
if [ "$(cat "$srcdir/.valdrune-unpacked" 2>/dev/null)" != "$patches" ]; then
  rm -rf "$srcdir" "$srcdir.tmp"
  (cd "$work" && rm -rf qt6-base-*/ && apt-get source -q "qt6-base=$deb_version" >>"$log" 2>&1)
  mv "$work"/qt6-base-$qt_version* "$srcdir.tmp" 2>/dev/null || true
  for patch in "$here"/qt-patches/*.patch; do
    patch -d "$srcdir.tmp" -p1 --forward <"$patch" >>"$log" 2>&1 || { tail -n 20 "$log"; exit 1; }
  done
  mv "$srcdir.tmp" "$srcdir"
  echo "$patches" >"$srcdir/.valdrune-unpacked"
fi

# Only what the editor and its tests use. Notes on the switches:
# - opengl: turning the feature off alone leaves dynamic OpenGL on.
# - tabletevent: Debian's repack drops the wintab headers it needs.
# - direct2d1_1: direct2d itself must stay on, the windows platform plugin links it.
# - androiddeployqt: Debian's cross-building patch turns it on.
# - Bundled third-party libraries, so that the static build needs nothing from
#   the host but the compiler.
builddir=$work/build
rm -rf "$builddir" "$prefix"
start=$(date +%s)
cmake -S "$srcdir" -B "$builddir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
  -DBUILD_SHARED_LIBS=OFF \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_androiddeployqt=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_opengles2=OFF -DINPUT_opengl=no \
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d1_1=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON \
  >>"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
cmake --build "$builddir" -j "$jobs" >>"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
cmake --install "$builddir" >>"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
end=$(date +%s)

echo "$deb_version built in $((end - start)) s with $jobs jobs" >"$stamp"
# The sources and the objects (over 300 MB) are not needed again; the log,
# with the configuration's feature summary, stays with the prefix.
mv "$log" "$prefix/.valdrune-qt-build.log"
rm -rf "$work"
echo "Qt $qt_version for Windows: built in $((end - start)) s, $(du -sh "$prefix" | cut -f1) in $prefix"
