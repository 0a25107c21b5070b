#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt (building and
# running; with --tests also those of scripts/debian-packages-test.txt), then the pinned
# Node.js and npm that build and test the page (tools/node, from the npm registry).
# Works as root or as a user with sudo; skips apt when everything is present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$here/debian-packages.txt")
[ "${1:-}" = --tests ] && lists+=("$here/debian-packages-test.txt")
mapfile -t pkgs < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's Node.js and npm only fetch the pinned ones; a machine that already has an npm
# (another packaging of Node.js, which conflicts with Debian's) uses that instead.
if ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

bash "$here/../tools/node/install.sh"
# The pinned Node.js must be one the page's tools accept (ui/package.json, "engines").
need_node=$(sed -n 's/^ *"node": *">= *\([0-9.]*\)".*/\1/p' "$here/../ui/package.json")
have_node=$("$here/../tools/node/run" node --version | sed 's/^v//')
if [ "$(printf '%s\n%s\n' "$need_node" "$have_node" | sort -V | head -n 1)" != "$need_node" ]; then
  echo "The pinned Node.js $have_node (tools/node) is older than the page needs ($need_node)" >&2
  exit 1
fi
