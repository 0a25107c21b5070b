#!/usr/bin/env bash
# Starts the application from a build tree.
#
#   scripts/run-app.sh [BUILD_DIR]      (build by default)
#   scripts/run-app.sh --check-display  only checks that there is a display
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the application needs a graphical desktop session (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  exit 1
fi
[ "${1:-}" = --check-display ] && exit 0
build=${1:-build}
app="$build/bin/kestrin-configurator"
if [ ! -x "$app" ]; then
  echo "The application is not built in $build (configure with -DKESTRIN_SHELL=ON)." >&2
  exit 1
fi
exec "$app"
