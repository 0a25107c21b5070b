#!/usr/bin/env bash
# Formats the whole tree: clang-format for the native side, Prettier and ESLint's fixes
# for the page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-format.sh "$(command -v clang-format-14 || command -v clang-format)" --fix
(cd ui && node node_modules/prettier/bin/prettier.cjs --write --log-level warn . \
  && node node_modules/eslint/bin/eslint.js --fix .)
