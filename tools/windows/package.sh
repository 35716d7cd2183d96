#!/bin/bash
# Makes the Windows release from the programs of a Windows build:
#
#   tools/windows/package.sh VERSION APP_ID DISPLAY_NAME EDITOR.exe SAVE.exe USER_PATH.exe ICON.ico OUTPUT_FOLDER
#
# with the application id and the display name as CMakeLists.txt names them;
# writes into OUTPUT_FOLDER
#   APP_ID-VERSION-windows-x64.zip        the portable release: one folder
#       with both programs, README.txt and LICENSE.txt (when the repository
#       has a LICENSE); it runs where it is unpacked
#   APP_ID-VERSION-windows-x64-setup.exe  the installer (NSIS,
#       packaging/windows/installer.nsi): per user, no administrator rights;
#       USER_PATH.exe is its program for the user's PATH
set -euo pipefail

[ $# -eq 8 ] || {
  echo "usage: $0 VERSION APP_ID DISPLAY_NAME EDITOR.exe SAVE.exe USER_PATH.exe ICON.ico OUTPUT_FOLDER" >&2
  exit 2
}
version=$1 app_id=$2 display_name=$3 editor=$4 save=$5 user_path=$6 icon=$7 out=$8
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
name=$app_id-$version-windows-x64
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

# The installer takes the icon, its program for PATH and the names from beside
# the files; the zip has no use for them.
installer_files=$out/$name-installer-files
rm -rf "$installer_files"
cp -r "$stage" "$installer_files"
cp "$icon" "$installer_files/valdrune-editor.ico"
"$strip" -o "$installer_files/valdrune-user-path.exe" "$user_path"
# The names go in through a file, in UTF-8: makensis cannot take a Chinese
# -D argument under the C locale. In an NSIS string $ is written $$ and " $\".
nsis_string() {
  local text=${1//\$/\$\$}
  printf '"%s"' "${text//\"/\$\\\"}"
}
{
  echo "; The names of the build (CMakeLists.txt), for installer.nsi."
  echo "!define APP_NAME $(nsis_string "$display_name")"
  echo "!define APP_KEY $(nsis_string "$app_id")"
} >"$installer_files/names.nsh"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$installer_files" \
  -DOUTFILE="$out/$name-setup.exe" "${license_define[@]}" "$repo/packaging/windows/installer.nsi"
rm -rf "$installer_files"

ls -l "$out/$name.zip" "$out/$name-setup.exe"
