#!/usr/bin/env bash
# Runs CTest in a build tree; when tests fail, the output ends with the command that reruns
# each of them alone.
#
#   scripts/run-tests.sh BUILD_DIR [CTEST_ARGS...]
set -uo pipefail
build=${1:?usage: $0 BUILD_DIR [CTEST_ARGS...]}
shift
failed_log=$build/Testing/Temporary/LastTestsFailed.log
rm -f "$failed_log"
ctest --test-dir "$build" --output-on-failure "$@"
rc=$?
if [ "$rc" -ne 0 ] && [ -s "$failed_log" ]; then
  echo
  echo "To run a failed test again:"
  # Each line is NUMBER:NAME; the name is quoted as an exact regular expression.
  while IFS= read -r line; do
    name=${line#*:}
    regex=$(printf '%s' "$name" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
    printf "  ctest --test-dir %s --output-on-failure -R '^%s\$'\n" "$build" "$regex"
  done <"$failed_log"
fi
exit "$rc"
