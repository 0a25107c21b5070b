#!/usr/bin/env bash
# Runs a test program under its own X server (Xvfb) and its own D-Bus session bus.
# KESTRIN_TEST_SCREEN gives the screen's size and depth (1280x1024x24 unless set).
# Where xvfb-run or dbus-run-session is missing the test is skipped (status 77), except
# in CI (CI set), where that is a failure.
set -euo pipefail
for tool in xvfb-run dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ -n "${CI:-}" ]; then
      echo "missing tool $tool" >&2
      exit 1
    fi
    echo "skipped: missing tool $tool"
    exit 77
  fi
done
export NO_AT_BRIDGE=1
# Each run looks for a free display from a number of its own, so that programs started at
# the same moment by a parallel test run do not both take the first free one.
exec xvfb-run -a -n $((100 + $$ % 5000)) -s "-screen 0 ${KESTRIN_TEST_SCREEN:-1280x1024x24} -nolisten tcp" dbus-run-session -- "$@"
