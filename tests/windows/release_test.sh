#!/bin/bash
# The Windows release under wine, each check in a wine prefix of its own:
#
#   release_test.sh zip RELEASE.zip WORK_FOLDER SOURCE_FOLDER
#       the portable zip holds the one folder with both programs and the
#       texts (LICENSE.txt when the sources have a LICENSE); unpacked,
#       valdrune-save runs from it
#   release_test.sh installer SETUP.exe WORK_FOLDER
#       a silent install for the current user puts the programs, the
#       Start-menu shortcut, the uninstaller's entry, the editor's entry for
#       打开方式 and the folder on PATH in place (nothing for all users); the
#       installed editor opens its window; while it runs, a silent update and
#       a silent uninstall exit with 2 and change nothing; once it ended, an
#       update keeps the chosen folder and the backups, and a silent
#       uninstall removes all of it again
#   release_test.sh path SETUP.exe WORK_FOLDER
#       for each of eight user PATHs (long ones, an empty and a missing one,
#       ones that hold the folder already, one too long to add to), an
#       install and an update leave every earlier character and the value's
#       type as they were and the folder on it once, and the uninstall gives
#       back the PATH as it was; an update into another folder moves the entry
#
# Exit 77 (skipped) when wine, Xvfb or xwininfo is missing.
set -euo pipefail

mode=$1 release=$2 work=$3 source=${4:-}
title="Valdrune存档修改器"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in wine wineserver wineboot winepath; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# The installer test runs wine on an X display (its window system), one for
# the whole test: wine's first process in a prefix binds it to the display.
if [ "$mode" = installer ] && [ -z "${VALDRUNE_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }
  VALDRUNE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Whatever this test started in its prefix ends with it.
trap 'wineserver -k 2>/dev/null || true' EXIT
# One wine server for the whole test, started before the prefix is made.
mkdir -p "$WINEPREFIX"
wineserver -p10
wineboot --init

unix_path() {
  winepath -u "$1" 2>/dev/null | tr -d '\r'
}
windows_variable() {
  wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'
}
windows_path() {
  winepath -w "$1" 2>/dev/null | tr -d '\r'
}

# A registry value exactly as it is stored, "<type> <text>", or "none" when
# there is no such value or key (NAME @ is the key's default value): through
# reg export, which writes every character as it is (reg query prints what
# its code page lacks as "?"). Other than REG_SZ, a value comes as hex(<type>):
# its bytes, in UTF-16 for REG_EXPAND_SZ.
registry_value() {
  local key=$1 name=$2 file=$work/export.reg
  rm -f "$file"
  wine reg export "$key" "$(windows_path "$file")" /y >/dev/null 2>&1 || { echo none; return; }
  iconv -f UTF-16LE -t UTF-8 "$file" | VALUE_NAME=$name perl -e '
    local $/; my $text = <STDIN>; $text =~ s/\r//g; $text =~ s/\\\n\s*//g;
    # The exported key itself is the first section; its subkeys follow.
    $text =~ s/^.*?\n\[[^\n]*\]\n//s; $text =~ s/\n\[.*//s;
    my $name = $ENV{VALUE_NAME} eq "@" ? "@" : "\"\Q$ENV{VALUE_NAME}\E\"";
    if ($text =~ /^$name=hex\((\d+)\):([0-9a-f,]*)$/mi) {
      my ($type, $hex) = ($1, $2); $hex =~ s/,//g;
      my @units = unpack("v*", pack("H*", $hex));
      pop @units while @units && $units[-1] == 0;
      my $value = "";
      for (my $i = 0; $i < @units; ++$i) {
        my $u = $units[$i];
        if ($u >= 0xd800 && $u < 0xdc00 && $i + 1 < @units) { $u = 0x10000 + (($u - 0xd800) << 10) + ($units[++$i] - 0xdc00); }
        $value .= chr($u);
      }
      utf8::encode($value);
      my %names = (1 => "REG_SZ", 2 => "REG_EXPAND_SZ");
      print $names{$type} // "REG_TYPE_$type", " ", $value;
    } elsif ($text =~ /^$name="(.*)"$/mi) {
      (my $value = $1) =~ s/\\(.)/$1/g;
      print "REG_SZ ", $value;
    } else {
      print "none";
    }'
}
# The user's PATH, as registry_value gives it.
user_path() {
  registry_value 'HKCU\Environment' Path
}
# Sets the user's PATH to TYPE and TEXT, or removes it with "none"; checks
# that it reads back as set. A text too long for a command line goes in
# through reg import.
set_user_path() {
  local type=$1 text=${2:-}
  wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
  if [ "$type" = none ]; then
    :
  elif [ ${#text} -lt 32000 ]; then
    wine reg add 'HKCU\Environment' /v Path /t "$type" /d "$text" /f >/dev/null 2>&1 || fail "reg add of a PATH failed"
  else
    local file=$work/set-environment.reg number=1
    [ "$type" = REG_EXPAND_SZ ] && number=2
    { printf '\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"Path"=hex(%s):' $number
      printf '%s\0' "$text" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -s ' \n' ',,' | sed 's/^,//; s/,$//'
      printf '\r\n'
    } | iconv -f UTF-8 -t UTF-16LE >"$file"
    wine reg import "$(windows_path "$file")" >/dev/null 2>&1 || fail "reg import of a PATH failed"
  fi
  local expected="$type $text"
  [ "$type" = none ] && expected=none
  [ "$(user_path)" = "$expected" ] || fail "the PATH to test with was not set: $(user_path | head -c 200)"
}

case $mode in
zip)
  name=$(basename "$release" .zip)
  expected=("$name/" "$name/README.txt" "$name/valdrune-editor.exe" "$name/valdrune-save.exe")
  [ -f "$source/LICENSE" ] && expected+=("$name/LICENSE.txt")
  expected=$(printf '%s\n' "${expected[@]}" | sort)
  listed=$(unzip -Z1 "$release" | sort)
  [ "$listed" = "$expected" ] || fail "the zip holds:"$'\n'"$listed"
  unzip -q "$release" -d "$work/unpacked"
  folder=$work/unpacked/$name
  head -c 3 "$folder/README.txt" | cmp -s - <(printf '\xef\xbb\xbf') || fail "README.txt is not marked as UTF-8"
  grep -q "$title" "$folder/README.txt" || fail "README.txt does not name the program"
  headers=$(x86_64-w64-mingw32-objdump -p "$folder/valdrune-editor.exe")
  grep -q '(Windows GUI)' <<<"$headers" || fail "the editor is not a window program"
  # Both programs carry the manifest (per-monitor DPI awareness, Windows 10
  # and 11) and version information.
  command -v wrestool >/dev/null || { echo "SKIP: wrestool (icoutils) is needed"; exit 77; }
  for program in valdrune-editor valdrune-save; do
    manifest=$(wrestool -x --raw -t 24 -n 1 "$folder/$program.exe")
    grep -q '<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>' <<<"$manifest" || fail "$program.exe: no PerMonitorV2 in its manifest"
    grep -q 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' <<<"$manifest" ||
      fail "$program.exe: its manifest names no Windows 10"
    wrestool -x --raw -t 16 "$folder/$program.exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\0' |
      grep -q "OriginalFilename.*$program\.exe" || fail "$program.exe has no version information"
  done
  help=$(cd "$folder" && wine ./valdrune-save.exe --help 2>&1 | tr -d '\r') || fail "valdrune-save --help failed: $help"
  grep -q "valdrune-save" <<<"$help" || fail "valdrune-save --help printed: $help"
  echo "zip: $(unzip -Z1 "$release" | wc -l) entries, valdrune-save runs from the unpacked folder"
  ;;

installer)
  command -v xwininfo >/dev/null || { echo "SKIP: xwininfo (x11-utils) is needed"; exit 77; }
  local_data=$(windows_variable LOCALAPPDATA)
  roaming=$(windows_variable APPDATA)
  folder=$(unix_path "$local_data\\Programs\\valdrune-editor")
  shortcut=$(unix_path "$roaming\\Microsoft\\Windows\\Start Menu\\Programs")/$title.lnk
  key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\valdrune-editor'

  # Into a folder the player chose, with Chinese characters (NSIS takes /D=
  # unquoted, so without a space).
  chosen='C:\游戏工具\Valdrune存档修改器'
  default_folder=$folder
  folder=$(unix_path "$chosen")
  # 打开方式 offers the editor for .data files: its entry under Applications
  # holds the display name, the type and the command that opens a file. The
  # type itself stays unclaimed, and another program's entry stays.
  applications='HKCU\Software\Classes\Applications'
  application="$applications\\valdrune-editor.exe"
  other_application="$applications\\other-editor.exe\\shell\\open\\command"
  wine reg add "$other_application" /ve /d '"C:\other\other-editor.exe" "%1"' /f >/dev/null 2>&1 ||
    fail "reg add of another program's entry failed"
  check_application() {
    local value
    value=$(registry_value "$application" FriendlyAppName)
    [ "$value" = "REG_SZ $title" ] || fail "$1: FriendlyAppName is $value"
    value=$(registry_value "$application\\SupportedTypes" .data)
    [ "$value" = "REG_SZ " ] || fail "$1: SupportedTypes' .data is $value"
    value=$(registry_value "$application\\shell\\open\\command" @)
    [ "$value" = "REG_SZ \"$chosen\\valdrune-editor.exe\" \"%1\"" ] || fail "$1: the command that opens a file is $value"
    if wine reg query 'HKCU\Software\Classes\.data' >/dev/null 2>&1; then
      fail "$1: the installer claimed the type .data"
    fi
  }
  wine "$release" /S "/D=$chosen"
  wineserver -w
  for file in valdrune-editor.exe valdrune-save.exe README.txt uninstall.exe; do
    [ -f "$folder/$file" ] || fail "$file is not in $folder"
  done
  [ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
  wine reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | grep -qi 'uninstall\.exe' ||
    fail "no uninstaller entry under $key"
  if wine reg query "${key/HKCU/HKLM}" >/dev/null 2>&1; then
    fail "the installer wrote an entry for all users"
  fi
  # The size Apps shows: the installed files', in KiB.
  size=$(wine reg query "$key" /v EstimatedSize 2>/dev/null | tr -d '\r' | grep -o '0x[0-9a-fA-F]*') ||
    fail "the uninstaller entry gives no EstimatedSize"
  bytes=$(find "$folder" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  [ $((size)) -ge $((bytes / 1024 - 8)) ] && [ $((size)) -le $((bytes / 1024 + 8)) ] ||
    fail "EstimatedSize is $((size)) KiB, the files hold $((bytes / 1024)) KiB"
  echo "installed into $folder, $((size)) KiB"
  check_application install
  echo "打开方式 offers the editor for .data"
  # There was no PATH of the user's own: now it holds the folder alone.
  path=$(user_path)
  [ "$path" = "REG_EXPAND_SZ $chosen" ] || fail "PATH after the install: $path"

  # A new console finds valdrune-save on the user's PATH.
  version=$(wine cmd /c valdrune-save --version 2>&1 | tr -d '\r')
  [ "$version" = "valdrune-save $(basename "$release" | sed 's/^valdrune-editor-\(.*\)-windows-x64-setup\.exe$/\1/')" ] ||
    fail "valdrune-save --version from a new console printed: $version"
  echo "a new console runs $version"

  # The installed editor on wine's own window system: its top-level window
  # must appear with the program's title.
  wine "$folder/valdrune-editor.exe" &
  editor=$!
  window=""
  for _ in $(seq 1 120); do
    window=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\": (\"valdrune-editor.exe\"" |
      grep -o '0x[0-9a-f]*' | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || fail "the installed editor showed no window titled $title"
  state=$(xwininfo -id "$window")
  grep -q 'Map State: IsViewable' <<<"$state" || fail "the editor's window is not shown: $state"
  echo "the installed editor shows its window $window:" $(grep -E 'Width|Height' <<<"$state")

  # While the editor runs, neither a silent update nor a silent uninstall
  # changes anything: both exit with 2, and the installed files, the
  # shortcut, the registry entries, PATH and the backups stay exactly as they
  # were. The uninstaller runs in place (_?=), so that its own exit code is
  # the one wine gives back.
  backups=$(unix_path "$local_data\\valdrune-editor\\backups")
  mkdir -p "$backups"
  echo kept >"$backups/存档.data.20261221-101500-000.bak"
  installed_state() {
    (cd "$folder" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort)
    sha256sum "$shortcut"
    (cd "$backups" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort)
    for registry_key in "$key" 'HKCU\Software\valdrune-editor' "$application"; do
      wine reg query "$registry_key" /s 2>&1 | tr -d '\r'
    done
    wine reg query 'HKCU\Environment' /v Path 2>&1 | tr -d '\r'
  }
  before=$(installed_state)
  grep -q UninstallString <<<"$before" || fail "no uninstaller entry to compare: $before"
  status=0
  timeout 120 wine "$release" /S || status=$?
  [ "$status" -eq 2 ] || fail "the silent update over the running editor exited with $status, not 2"
  [ "$(installed_state)" = "$before" ] ||
    fail "the update over the running editor changed:"$'\n'"$(diff <(echo "$before") <(installed_state))"
  status=0
  timeout 120 wine "$folder/uninstall.exe" /S "_?=$chosen" || status=$?
  [ "$status" -eq 2 ] || fail "the silent uninstall while the editor runs exited with $status, not 2"
  [ "$(installed_state)" = "$before" ] ||
    fail "the uninstall while the editor runs changed:"$'\n'"$(diff <(echo "$before") <(installed_state))"
  kill -0 $editor 2>/dev/null || fail "the editor ended during the update and the uninstall"
  echo "while the editor runs, the update and the uninstall exit with 2 and change nothing"

  wineserver -k
  wait $editor || true
  wineserver -p10

  # An update goes into the folder the player chose and keeps the backups.
  wine "$release" /S
  wineserver -w
  [ -f "$folder/valdrune-editor.exe" ] || fail "the update left $folder"
  [ ! -e "$default_folder" ] || fail "the update went into $default_folder, not the chosen folder"
  [ "$(cat "$backups/存档.data.20261221-101500-000.bak")" = kept ] || fail "the update touched the backups"
  path=$(user_path)
  [ "$path" = "REG_EXPAND_SZ $chosen" ] || fail "PATH after the update: $path"
  check_application update
  echo "the update stays in $folder and keeps the backups"

  wine "$folder/uninstall.exe" /S
  wineserver -w
  [ ! -e "$folder" ] || fail "the uninstaller left $folder: $(ls "$folder")"
  [ ! -e "$shortcut" ] || fail "the uninstaller left the shortcut"
  if wine reg query "$key" >/dev/null 2>&1; then
    fail "the uninstaller left $key"
  fi
  path=$(user_path)
  [ "$path" = none ] || fail "PATH after the uninstall: $path"
  if wine reg query "$application" >/dev/null 2>&1; then
    fail "the uninstaller left $application"
  fi
  value=$(registry_value "$other_application" @)
  [ "$value" = 'REG_SZ "C:\other\other-editor.exe" "%1"' ] || fail "the uninstaller changed another program's entry: $value"
  [ -f "$backups/存档.data.20261221-101500-000.bak" ] || fail "the uninstaller removed the backups"
  echo "uninstalled"
  ;;
path)
  # One row a PATH the user may have: its type, its text, and what the
  # install makes of it. Into the default folder, whose text some entries
  # contain without naming it.
  local_data=$(windows_variable LOCALAPPDATA)
  folder="$local_data\\Programs\\valdrune-editor"
  uninstaller=$(unix_path "$folder\\uninstall.exe")
  version="valdrune-save $(basename "$release" | sed 's/^valdrune-editor-\(.*\)-windows-x64-setup\.exe$/\1/')"
  # Entries of every kind, then ordinary ones, to exactly LENGTH characters.
  entries() {
    local text="$folder\\bin;$folder-old;%LOCALAPPDATA%\\Microsoft\\WindowsApps;\"C:\\Program Files\\x;y\";C:\\游戏\\工具"
    local i=0
    while [ ${#text} -lt "$1" ]; do
      i=$((i + 1))
      text+=";C:\\Tools\\package$i\\bin"
    done
    text=${text:0:$1}
    case $text in *';' | *\\) text="${text%?}x" ;; esac
    printf '%s' "$text"
  }
  rows=(long-2000 long-30000-reg-sz trailing-separator empty missing holds-folder holds-folder-as-variable
        too-long-to-add)
  for row in "${rows[@]}"; do
    status_expected=0
    case $row in
    long-2000) type=REG_EXPAND_SZ text=$(entries 2000) ;;
    long-30000-reg-sz) type=REG_SZ text=$(entries 30000) ;;
    trailing-separator) type=REG_EXPAND_SZ text='C:\Tools\a;C:\Tools\b;' ;;
    empty) type=REG_EXPAND_SZ text='' ;;
    missing) type=none text='' ;;
    holds-folder) type=REG_EXPAND_SZ text="C:\\Tools\\a;$folder;C:\\Tools\\b" ;;
    holds-folder-as-variable) type=REG_EXPAND_SZ text='C:\Tools\a;"%LOCALAPPDATA%\programs\VALDRUNE-EDITOR\"' ;;
    # Longer than an environment variable can be once the folder is added:
    # PATH stays as it is, and the silent install says so with 3.
    too-long-to-add) type=REG_SZ text=$(entries 32740) status_expected=3 ;;
    esac
    set_user_path "$type" "$text"
    before=$(user_path)
    case $row in
    missing) installed="REG_EXPAND_SZ $folder" ;;
    empty) installed="$type $folder" ;;
    trailing-separator) installed="$type $text$folder;" ;;
    holds-folder* | too-long*) installed=$before ;;
    *) installed="$type $text;$folder" ;;
    esac
    # An install, then an update over it: the folder is on PATH once, and
    # every earlier character is where it was.
    for run in install update; do
      status=0
      wine "$release" /S || status=$?
      wineserver -w
      [ "$status" -eq "$status_expected" ] || fail "$row: the silent $run exited with $status, not $status_expected"
      after=$(user_path)
      [ "$after" = "$installed" ] || fail "$row: PATH after the $run is"$'\n'"${after:0:300}…${after: -300}"
    done
    # wine (not Windows) takes only about the first 1024 characters of a
    # registry PATH into a new program's environment.
    if [ "$status_expected" -eq 0 ] && [ ${#after} -lt 1000 ]; then
      found=$(wine cmd /c valdrune-save --version 2>&1 | tr -d '\r')
      [ "$found" = "$version" ] || fail "$row: valdrune-save --version from a new console printed: $found"
    fi
    wine "$uninstaller" /S
    wineserver -w
    [ ! -e "$(unix_path "$folder")" ] || fail "$row: the uninstaller left $folder"
    after=$(user_path)
    [ "$after" = "$before" ] || fail "$row: PATH after the uninstall is"$'\n'"${after:0:300}…${after: -300}"
    echo "$row: ${#text} characters, $type; installed, updated and uninstalled, PATH as it was"
  done

  # An update into another folder takes the first folder's entry out, since
  # the uninstaller knows only the last folder's; a PATH that the first
  # install made is removed again with the last entry.
  moved='C:\Tools\valdrune-editor'
  set_user_path none
  wine "$release" /S
  wineserver -w
  wine "$release" /S "/D=$moved"
  wineserver -w
  after=$(user_path)
  [ "$after" = "REG_EXPAND_SZ $moved" ] || fail "PATH after the update into $moved: $after"
  wine "$(unix_path "$moved\\uninstall.exe")" /S
  wineserver -w
  after=$(user_path)
  [ "$after" = none ] || fail "PATH after the uninstall from $moved: $after"
  echo "an update into another folder moves the entry, and the uninstall takes it out"
  ;;
*)
  echo "usage: $0 zip|installer|path RELEASE WORK_FOLDER [SOURCE_FOLDER]" >&2
  exit 2
  ;;
esac
