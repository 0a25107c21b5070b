#!/usr/bin/env bash
# Formats the whole tree: clang-format for the native side, Prettier and ESLint's fixes
# for the page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-format.sh "$(command -v clang-format-14 || command -v clang-format)" --fix
# The page's formatters run on the pinned Node.js (tools/node, `make deps`), like its build.
(cd ui && ../tools/node/run node node_modules/prettier/bin/prettier.cjs --write --log-level warn . \
  && ../tools/node/run node node_modules/eslint/bin/eslint.js --fix .)
