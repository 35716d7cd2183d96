#!/bin/bash
# Removes what tools/build/install.sh put into a prefix, as `make uninstall`
# does: every file of its record, then every folder it made that is empty now.
#
#   tools/build/uninstall.sh BUILD PREFIX [RECORDS]
#
# A file that is gone already is passed over; a folder that holds anything
# else now (a file of the user's) is kept, with what is in it. Nothing outside
# the prefix is touched but the folders the install made above it. Through
# sudo when the user may not write where PREFIX is. The record goes once all
# of it is removed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tools/build/install-record.sh
. "$here/install-record.sh"

[ $# = 2 ] || [ $# = 3 ] || { echo "usage: $0 BUILD PREFIX [RECORDS]" >&2; exit 2; }
build=$1
prefix=$(record_prefix "$2")
records=${3:-$build/installed}
record=$(record_folder "$records" "$prefix")

if [ ! -f "$record/install_manifest.txt" ] || [ ! -f "$record/folders.txt" ]; then
    echo "uninstall: no install into $prefix is recorded in $records (make install records one; make clean removes the records)" >&2
    exit 1
fi
recorded=$(cat "$record/prefix" 2>/dev/null || true)
if [ "$recorded" != "$prefix" ]; then
    echo "uninstall: $record is the record of \"$recorded\", not of $prefix" >&2
    exit 1
fi

# Every path is checked before anything is removed: files under the prefix,
# folders under it, the prefix itself or above it.
mapfile -t files <"$record/install_manifest.txt"
mapfile -t folders <"$record/folders.txt"
for file in "${files[@]}"; do
    [ -n "$file" ] || continue
    case "$file" in
        "$prefix"/*) ;;
        *)
            echo "uninstall: $record/install_manifest.txt names $file, which is not under $prefix; nothing removed" >&2
            exit 1
            ;;
    esac
done
for folder in "${folders[@]}"; do
    [ -n "$folder" ] || continue
    case "$prefix/" in
        "$folder"/*) continue ;;
    esac
    case "$folder" in
        "$prefix"/*) ;;
        *)
            echo "uninstall: $record/folders.txt names $folder, which is neither in nor above $prefix; nothing removed" >&2
            exit 1
            ;;
    esac
done

sudo=$(record_sudo "$prefix")
for file in "${files[@]}"; do
    [ -n "$file" ] || continue
    if [ -L "$file" ] || [ -f "$file" ]; then
        echo "-- Removing: $file"
        $sudo rm -f -- "$file"
    elif [ -e "$file" ]; then
        echo "-- Keeping, no longer a file: $file"
    else
        echo "-- Gone already: $file"
    fi
done
for folder in "${folders[@]}"; do
    if [ -z "$folder" ] || [ ! -d "$folder" ] || [ -L "$folder" ]; then
        continue
    fi
    if [ -z "$(ls -A -- "$folder")" ]; then
        echo "-- Removing folder: $folder"
        $sudo rmdir -- "$folder"
    else
        echo "-- Keeping folder, not empty: $folder"
    fi
done
rm -rf -- "$record"
rmdir -- "$records" 2>/dev/null || true
