#!/usr/bin/env bash
# Starts the application from a build tree.
set -euo pipefail
build=${1:-build}
app="$build/bin/kestrin-configurator"
if [ ! -x "$app" ]; then
  echo "The application is not built in $build (configure with -DKESTRIN_SHELL=ON)." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the application needs a graphical desktop session (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  exit 1
fi
exec "$app"
