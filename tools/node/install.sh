#!/usr/bin/env bash
# Installs the pinned Node.js and npm of package-lock.json into node_modules/ here, with
# whichever npm the machine has (Debian's, which `make deps` installs). Does nothing when
# node_modules/ already holds the packages of the current lock. Every page build and test
# then runs on that Node.js through ./run, never on the machine's own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The binary packages exist for these two architectures only.
case "$(uname -m)" in
  x86_64) arch=x64 ;;
  aarch64) arch=arm64 ;;
  *)
    echo "The page's tools run on the pinned Node.js, which is packaged for amd64 and arm64" \
      "Linux only; this machine is $(uname -m)." >&2
    exit 1
    ;;
esac

marker=$here/node_modules/.kestrin-lock-sha256
lock_hash=$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)
current() { [ -x "$here/node_modules/.bin/node" ] && [ "$(cat "$marker" 2>/dev/null)" = "$lock_hash" ]; }
current && exit 0

if ! command -v npm >/dev/null; then
  echo "npm is needed once to fetch the pinned Node.js (tools/node): run make deps" >&2
  exit 1
fi
# Two builds that configure at once install it once.
exec 9>"$here/.install.lock"
flock 9
current && exit 0
echo "installing the pinned Node.js and npm (tools/node)"
rm -f "$marker"
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
# Older npm releases (Debian 12's) do not link a bin named node; the link is made here.
binary=$here/node_modules/node-linux-$arch/bin/node
[ -x "$binary" ] || { echo "npm did not install node-linux-$arch (tools/node)" >&2; exit 1; }
ln -sfn "../node-linux-$arch/bin/node" "$here/node_modules/.bin/node"
if ! "$here/node_modules/.bin/node" --version >/dev/null; then
  echo "the pinned Node.js does not run on this machine" >&2
  exit 1
fi
echo "$lock_hash" >"$marker"
