#!/bin/bash
# Makes the Windows release from the programs of a Windows build:
#
#   tools/windows/package.sh VERSION EDITOR.exe SAVE.exe ICON.ico OUTPUT_FOLDER
#
# writes into OUTPUT_FOLDER
#   valdrune-editor-VERSION-windows-x64.zip        the portable release: one
#       folder with both programs, README.txt and LICENSE.txt (when the
#       repository has a LICENSE); it runs where it is unpacked
#   valdrune-editor-VERSION-windows-x64-setup.exe  the installer (NSIS,
#       packaging/windows/installer.nsi): per user, no administrator rights
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: $0 VERSION EDITOR.exe SAVE.exe ICON.ico OUTPUT_FOLDER" >&2; exit 2; }
version=$1 editor=$2 save=$3 icon=$4 out=$5
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
name=valdrune-editor-$version-windows-x64
strip=${STRIP:-x86_64-w64-mingw32-strip}

stage=$out/$name
rm -rf "$stage" "$out/$name.zip" "$out/$name-setup.exe"
mkdir -p "$stage"

# The symbols stay in the build; the release needs none of them.
"$strip" -o "$stage/valdrune-editor.exe" "$editor"
"$strip" -o "$stage/valdrune-save.exe" "$save"

# Text files for Notepad: CRLF, and UTF-8 marked as such.
to_windows_text() {
  printf '\xef\xbb\xbf' >"$2"
  sed -e "s/@VERSION@/$version/g" -e 's/\r\?$/\r/' "$1" >>"$2"
}
to_windows_text "$repo/packaging/windows/README.txt" "$stage/README.txt"
license_define=()
for license in LICENSE LICENSE.md LICENSE.txt COPYING; do
  if [ -f "$repo/$license" ]; then
    to_windows_text "$repo/$license" "$stage/LICENSE.txt"
    license_define=(-DLICENSE)
    break
  fi
done

(cd "$out" && zip -q -X -r "$name.zip" "$name")

# The installer takes the icon from beside the files; the zip has no use for it.
installer_files=$out/$name-installer-files
rm -rf "$installer_files"
cp -r "$stage" "$installer_files"
cp "$icon" "$installer_files/valdrune-editor.ico"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$installer_files" \
  -DOUTFILE="$out/$name-setup.exe" "${license_define[@]}" "$repo/packaging/windows/installer.nsi"
rm -rf "$installer_files"

ls -l "$out/$name.zip" "$out/$name-setup.exe"
