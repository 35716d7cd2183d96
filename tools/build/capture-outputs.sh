#!/bin/bash
# Runs valdrune-save of a build over a fixed set of commands and writes, for
# each, what it printed, its exit status and the bytes of every file it made,
# plus the built manual pages and desktop files, into OUT:
#
#   tools/build/capture-outputs.sh BUILD OUT
#
# Two captures of the same commands compare with diff -r: a change that
# should not alter any output (a refactoring) shows no difference. Times in
# the backup history's output and copy names are replaced by fixed marks, as
# they differ from run to run.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD OUT" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "$1")
tool=$build/cli/valdrune-save
mkdir -p "$2"
out=$(realpath "$2")
rm -rf "${out:?}"/*

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/data LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$HOME"
cd "$work"
cp "$root/examples/example.data" example.data
chmod u+w example.data

n=0
# run NAME ARGS...: one capture, in the working folder, of the tool's stdout,
# stderr and exit status.
run() {
    local name=$1
    shift
    n=$((n + 1))
    local file
    file=$(printf '%s/%03d-%s' "$out" "$n" "$name")
    local status=0
    $tool "$@" >"$file.out" 2>"$file.err" || status=$?
    echo "$status" >"$file.status"
    for f in "$file.out" "$file.err"; do
        sed -i -E -e "s|$work|WORK|g" \
            -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}(:[0-9]{2})?(Z)?/TIME/g' \
            -e 's/[0-9]{8}T[0-9]{6}Z/STAMP/g' -e 's/~[0-9a-f]{16}/~HASH/g' "$f"
    done
}
# keep NAME FILE: the bytes of a file a command made.
keep() {
    n=$((n + 1))
    if [ -e "$2" ]; then
        cp "$2" "$(printf '%s/%03d-%s.bytes' "$out" "$n" "$1")"
    else
        echo missing >"$(printf '%s/%03d-%s.bytes' "$out" "$n" "$1")"
    fi
}

run help --help
run version --version
run none
run unknown frobnicate
for c in list show preset skills set diff backups restore; do
    run "help-$c" "$c" --help
done

run list list example.data
run list-all list example.data --all
run list-json list example.data --json
run list-all-json list example.data --all --json
for slot in 0 1 2 50 100; do
    run "show-$slot" show example.data "$slot"
    run "show-$slot-json" show example.data "$slot" --json
done
run show-101 show example.data 101
run show-neg show example.data -1
run show-word show example.data one
run show-missing show missing.data 0

run preset preset example.data --slot 1 --output preset.data
keep preset preset.data
run preset-noout preset example.data --slot 1
run preset-slot preset example.data --slot 200 --output p2.data
run skills skills example.data --slot 2 --set 1=行云流水 --set 4=2 --output skills.data
keep skills skills.data
run skills-bad skills example.data --slot 2 --set 5=1 --output s2.data
run skills-name skills example.data --slot 2 --set 1=不存在 --output s3.data
run set set example.data --slot 3 Level=7 Strength=200 LifeA=10 LifeB=20 --output set.data
keep set set.data
run set-case set example.data --slot 3 level=5 --output set2.data
keep set-case set2.data
run set-near set example.data --slot 3 Levl=5 --output set3.data
run set-range set example.data --slot 3 Level=256 --output set4.data
run set-id set example.data --slot 3 'CharacterId=1' Skill1=3 --output set5.data
keep set-id set5.data
run set-ascii set example.data --slot 3 'CharacterId=Nalia(弓)' --output set6.data
run set-unknown set example.data --slot 3 Nothing=1 --output set7.data

run diff-same diff example.data example.data
run diff-preset diff example.data preset.data
run diff-json diff example.data set.data --json
run diff-short diff example.data short.data

head -c 1000 example.data >short.data
run list-short list short.data
run list-short-json list short.data --json
run show-short show short.data 20
head -c 100 example.data >tiny.data
run list-tiny list tiny.data

cp example.data inplace.data
run inplace set inplace.data --slot 4 Luck=9 --in-place
keep inplace inplace.data
run inplace2 preset inplace.data --slot 4 --in-place
keep inplace2 inplace.data
run backups backups inplace.data
run backups-json backups inplace.data --json
run backups-none backups example.data

# Without a backup folder (a relative home), and the help that names it.
relhome() { env -u XDG_DATA_HOME HOME=relative/home "$@"; }
tool_plain=$tool
tool="relhome $tool_plain"
run relhome-set set inplace.data --slot 4 Luck=9 --in-place
run relhome-backups backups inplace.data
run relhome-restore restore inplace.data --from 1 --in-place
run relhome-help set --help
tool=$tool_plain

# restore: by number, by a name with a separator, a word that needs quoting.
cp inplace.data restored.data
run restore restore inplace.data --from 1 --output restored.data
keep restore restored.data
run restore-path restore inplace.data --from ./nothing.bak --output restored.data
run restore-name restore inplace.data --from "it's.bak" --output restored.data
run restore-dash restore -inplace.data --from 1 --output restored.data

# Each command's exit status and message for a usage error and for a save it
# cannot read.
for c in list show preset skills set diff backups restore; do
    run "usage-$c" "$c" --no-such-option
done
run missing-list list missing.data
run missing-diff diff missing.data example.data
run missing-preset preset missing.data --slot 1 --output m.data
run missing-skills skills missing.data --slot 1 --set 1=2 --output m.data
run missing-set set missing.data --slot 1 Level=2 --output m.data
run missing-backups backups missing.data
run missing-restore restore missing.data --from missing.bak --output m.data

for page in "$build"/packaging/man/*.1; do
    cp "$page" "$out/man-$(basename "$page")"
    LANG=C man -l "$page" 2>&1 | col -b >"$out/man-$(basename "$page").C.txt" || true
done
for f in $(find "$build/packaging" -maxdepth 2 -name '*.desktop' -o -maxdepth 2 -name '*.metainfo.xml'); do
    cp "$f" "$out/$(basename "$f")"
done
echo "$n captures in $out"
