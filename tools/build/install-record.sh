# shellcheck shell=bash
# What tools/build/install.sh and uninstall.sh share (sourced): the prefix in
# its one spelling, where an install into it is recorded, and whether the
# user may change it without sudo.
#
# An install is recorded per prefix, in RECORDS/<the first 16 hex digits of
# the prefix's sha256>/: prefix (the prefix itself), install_manifest.txt (the
# files, as CMake's install of the build listed them) and folders.txt (the
# folders the install made because they were not there, the deepest first).
# A second install into the same prefix adds to the record.

# record_prefix PREFIX: PREFIX absolute, without . or .. or a trailing /,
# symbolic links left as they are, as CMake writes it into the manifest.
record_prefix() {
    case "$1" in
        *$'\n'*)
            echo "install: a prefix with a line break cannot be recorded: \"$1\"" >&2
            return 1
            ;;
    esac
    realpath -m -s -- "$1"
}

# record_folder RECORDS PREFIX: the record of an install into PREFIX.
record_folder() {
    printf '%s/%s\n' "$1" "$(printf '%s' "$2" | sha256sum | cut -c1-16)"
}

# record_sudo PREFIX: "sudo" when the user may not write where PREFIX is or
# would be made, and is not root; nothing otherwise.
record_sudo() {
    local p=$1
    while [ ! -e "$p" ]; do p=$(dirname "$p"); done
    if [ -w "$p" ] || [ "$(id -u)" = 0 ]; then
        return 0
    fi
    echo sudo
}
