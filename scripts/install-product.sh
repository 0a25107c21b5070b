#!/usr/bin/env bash
# Installs a product tree (scripts/build-product.sh) under PREFIX, the program stripped, and
# adds to LIST what the install wrote: each file, and each folder it created (one that did
# not exist before), the folder's line ending in "/". `make uninstall` removes the files of
# the list, then its folders, deepest first, where they are empty.
#
#   DESTDIR=... scripts/install-product.sh BUILD_DIR PREFIX LIST
#
# DESTDIR, when set, stages the install there. The folders the install will create are
# found by a staged install into a scratch folder first. The install runs under umask 022:
# CMake 3.25 creates folders with the umask taken off CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS,
# and under a strict one (077) the menu entry and the icons would sit in folders the desktop
# user cannot read.
set -euo pipefail
umask 022
build=${1:?usage: $0 BUILD_DIR PREFIX LIST}
prefix=${2:?usage: $0 BUILD_DIR PREFIX LIST}
list=${3:?usage: $0 BUILD_DIR PREFIX LIST}
destdir=${DESTDIR:-}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$scratch.folders"' EXIT
DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
# Every folder of the scratch install that does not exist in the real place yet.
(cd "$scratch" && find . -mindepth 1 -type d | sed 's|^\.||') | while IFS= read -r dir; do
  [ -d "$destdir$dir" ] || printf '%s/\n' "$destdir$dir"
done >"$scratch.folders"

DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" --strip
touch "$list"
# (CMake's manifest does not end its last line.)
{ awk -v d="$destdir" '{ print d $0 }' "$build/install_manifest.txt"; cat "$scratch.folders"; } | sort -u -o "$list" "$list" -
