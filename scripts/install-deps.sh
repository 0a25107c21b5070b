#!/usr/bin/env bash
# Checks Node.js, then installs the Debian packages listed in scripts/debian-packages.txt
# (building and running); with --tests also those of scripts/debian-packages-test.txt.
# Works as root or as a user with sudo; skips apt when everything is present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The page build needs the Node.js its package names (ui/package.json, "engines"); Debian
# 12's own is older. Without it nothing else is worth building.
need_node=$(sed -n 's/^ *"node": *">= *\([0-9.]*\)".*/\1/p' "$here/../ui/package.json")
have_node=$(node --version 2>/dev/null | sed 's/^v//' || true)
if [ -z "$have_node" ] || [ "$(printf '%s\n%s\n' "$need_node" "$have_node" | sort -V | head -n 1)" != "$need_node" ]; then
  echo "Node.js $need_node or newer is needed to build the page (found: ${have_node:-none})" >&2
  exit 1
fi

lists=("$here/debian-packages.txt")
[ "${1:-}" = --tests ] && lists+=("$here/debian-packages-test.txt")
mapfile -t pkgs < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
