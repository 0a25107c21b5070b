#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is formatted as .clang-format says.
# Usage: check-format.sh [CLANG_FORMAT] [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-clang-format}
mode=(--dry-run --Werror)
if [ "${2:-}" = "--fix" ]; then mode=(-i); fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' '*.h' '*.c' '*.cc')
else
  mapfile -t files < <(find . -path ./ui -prune -o -path './build*' -prune -o -name node_modules -prune -o \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' \) -print)
fi
[ "${#files[@]}" -gt 0 ] || { echo "no C or C++ files found"; exit 1; }
"$tool" "${mode[@]}" "${files[@]}"
echo "${#files[@]} files checked"
