#!/usr/bin/env bash
# Starts the application from a build tree.
set -euo pipefail
build=${1:-build}
app="$build/bin/kestrin-configurator"
if [ -x "$app" ]; then
  exec "$app"
fi
echo "The desktop application is not built yet: the libraries and their tests are in $build."
