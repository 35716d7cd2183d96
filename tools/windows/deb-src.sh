#!/bin/bash
# Gives apt a deb-src entry for each Debian archive it installs from, so that
# `apt-get source qt6-base` can fetch the host Qt's source package. Does
# nothing when apt already has source indexes. The entries come from
# whichever form the machine's sources take: deb822 `.sources` files
# (Debian 12's default) or one-line `sources.list` / `.list` files. Only
# Debian's own archives are mirrored (a URI with a /debian path part, which
# also matches debian-security and mirrors); other repositories may have no
# source indexes, and apt-get update would fail on them.
set -euo pipefail

SUDO=$([ "$(id -u)" = 0 ] || echo sudo)

if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
  exit 0
fi

dir=/etc/apt/sources.list.d
shopt -s nullglob
entries=""
# deb822 stanzas: each one whose Types has deb and whose URIs name a Debian
# archive, with Types set to deb-src and the rest kept as it is.
for f in "$dir"/*.sources; do
  entries+=$(awk '
    function flush() {
      if (stanza != "" && deb && debian) printf "%s\n", stanza
      stanza = ""; deb = 0; debian = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]*#/ { next }
    /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1; $0 = "Types: deb-src" }
    /^URIs:/ { if ($0 ~ /\/debian(-[a-z]+)?\/?([[:space:]]|$)/) debian = 1 }
    { stanza = stanza $0 "\n" }
    END { flush() }' "$f")
  [ -z "$entries" ] || entries+=$'\n\n'
done
# One-line entries: "deb [options] URI suite components", as deb-src.
oneline=""
for f in /etc/apt/sources.list "$dir"/*.list; do
  [ -f "$f" ] || continue
  oneline+=$(awk '$1 == "deb" {
      rest = $0; sub(/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?/, "", rest); split(rest, field, /[[:space:]]+/)
      if (field[1] ~ /\/debian(-[a-z]+)?\/?$/) { sub(/^deb/, "deb-src"); print }
    }' "$f")
  oneline+=$'\n'
done

added=""
if [ -n "$entries" ]; then
  printf '%s' "$entries" | $SUDO tee "$dir/valdrune-deb-src.sources" >/dev/null
  added+=" $dir/valdrune-deb-src.sources"
fi
if [ -n "${oneline//$'\n'/}" ]; then
  printf '%s' "$oneline" | grep . | $SUDO tee "$dir/valdrune-deb-src.list" >/dev/null
  added+=" $dir/valdrune-deb-src.list"
fi
if [ -z "$added" ]; then
  echo "deb-src.sh: no Debian archive found in apt's sources to mirror as deb-src" >&2
  exit 1
fi
echo "Added$added"
$SUDO apt-get update -qq
