#!/bin/bash
# Installs a build into a prefix, as `make install` does, and records what it
# put in place there for tools/build/uninstall.sh:
#
#   tools/build/install.sh BUILD PREFIX [RECORDS]
#
# RECORDS is BUILD/installed unless given. Through sudo when the user may not
# write where PREFIX is (the build and the record stay the user's). CMAKE
# names the cmake to run (cmake from PATH by default).
#
# CMake's manifest lists the files only. The folders the install will make are
# found first by installing into a staging folder (DESTDIR): every folder there
# that the system lacks before the real install is one it makes.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/build/install-record.sh
. "$here/install-record.sh"

[ $# = 2 ] || [ $# = 3 ] || { echo "usage: $0 BUILD PREFIX [RECORDS]" >&2; exit 2; }
build=$1
prefix=$(record_prefix "$2")
records=${3:-$build/installed}
cmake=${CMAKE:-cmake}
manifest=$build/install_manifest.txt
record=$(record_folder "$records" "$prefix")

stage=$(mktemp -d "${TMPDIR:-/tmp}/valdrune-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
if ! DESTDIR=$stage/root "$cmake" --install "$build" --prefix "$prefix" >"$stage/log" 2>&1; then
    cat "$stage/log" >&2
    exit 1
fi
made=$stage/made
: >"$made"
while IFS= read -r -d '' folder; do
    folder=${folder#"$stage/root"}
    [ -e "$folder" ] || printf '%s\n' "$folder" >>"$made"
done < <(find "$stage/root" -mindepth 1 -type d -print0)
# The folders an earlier install into this prefix made are still its own.
if [ -f "$record/folders.txt" ]; then
    while IFS= read -r folder; do
        [ ! -d "$folder" ] || printf '%s\n' "$folder" >>"$made"
    done <"$record/folders.txt"
fi

sudo=$(record_sudo "$prefix")
(
    set -x
    $sudo "$cmake" --install "$build" --prefix "$prefix"
)
# A manifest that root wrote stays writable for the next install as the user.
[ -z "$sudo" ] || $sudo chown "$(id -u):$(id -g)" "$manifest"

mkdir -p "$record"
printf '%s\n' "$prefix" >"$stage/prefix"
{
    cat "$manifest"
    echo
    [ ! -f "$record/install_manifest.txt" ] || cat "$record/install_manifest.txt"
} | grep -v '^$' | LC_ALL=C sort -u >"$stage/install_manifest.txt"
LC_ALL=C sort -u -r "$made" >"$stage/folders.txt"
for file in prefix install_manifest.txt folders.txt; do
    mv -f "$stage/$file" "$record/$file"
done
echo "Recorded for make uninstall in $record"
