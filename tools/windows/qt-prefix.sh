#!/bin/bash
# Provides Qt for Windows (the prefix tools/windows/build-qt.sh makes) and
# prints nothing else of note; `make windows-qt` runs it:
#
#   tools/windows/qt-prefix.sh [--print-prefix]
#
# The prefix is keyed by the host Qt's Debian version and by the recipe: the
# first 16 hex digits of
#
#   sha256sum tools/windows/build-qt.sh cmake/mingw-w64-x86_64.cmake \
#     tools/windows/qt-patches/*.patch | sha256sum
#
# so a changed recipe never reuses a build of the old one. In that order it
#   1. reuses ${XDG_CACHE_HOME:-~/.cache}/valdrune/qt-<debian version>-mingw-<key>
#      when it holds a finished build (build-qt.sh's stamp file);
#   2. unpacks qt-<debian version>-mingw-<key>.tar.xz from a cache folder
#      (QT_WIN_CACHE, by default ../shared/cache beside the project's folder)
#      when one has it: an archive of a prefix this same recipe built, which
#      saves the 50 CPU-minutes of a build and nothing else;
#   3. makes sure apt has a deb-src entry and builds with build-qt.sh.
# --print-prefix prints the prefix and does nothing else. QT_WIN_PREFIX names
# another prefix (then steps 1 and 3 only).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
key=$(cd "$repo" && sha256sum tools/windows/build-qt.sh cmake/mingw-w64-x86_64.cmake \
  tools/windows/qt-patches/*.patch | sha256sum | cut -c1-16)
name=qt-$deb_version-mingw-$key
prefix=${QT_WIN_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/valdrune/$name}
cache=${QT_WIN_CACHE-$repo/../shared/cache}

if [ "${1:-}" = --print-prefix ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.valdrune-qt-build" ]; then
  echo "Qt for Windows: reusing $prefix"
  exit 0
fi

archive=$cache/$name.tar.xz
if [ -z "${QT_WIN_PREFIX:-}" ] && [ -n "$cache" ] && [ -f "$archive" ]; then
  # The archive holds one folder with the stamp file; it is unpacked beside
  # the prefix and moved into place only once it is whole.
  echo "Qt for Windows: unpacking $archive"
  parent=$(dirname "$prefix")
  mkdir -p "$parent"
  unpack=$(mktemp -d "$parent/.unpack.XXXXXX")
  trap 'rm -rf "$unpack"' EXIT
  tar -C "$unpack" -xJf "$archive"
  stamps=("$unpack"/*/.valdrune-qt-build)
  if [ ${#stamps[@]} -ne 1 ] || [ ! -f "${stamps[0]}" ]; then
    echo "qt-prefix.sh: $archive does not hold one finished Qt prefix" >&2
    exit 1
  fi
  rm -rf "$prefix"
  mv "$(dirname "${stamps[0]}")" "$prefix"
  echo "Qt for Windows: $(cat "$prefix/.valdrune-qt-build"), unpacked into $prefix"
  exit 0
fi

"$here/deb-src.sh"
exec "$here/build-qt.sh" "$prefix"
