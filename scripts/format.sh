#!/usr/bin/env bash
# Formats the whole tree: clang-format for the native side, Prettier and ESLint's fixes
# for the page. Needs clang-format (scripts/debian-packages-test.txt), the pinned Node.js
# (tools/node, which `make deps` installs) and the page's npm packages (ui/node_modules,
# which any build of the tree installs).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=$(command -v clang-format-14 || command -v clang-format || true)
missing=()
[ -n "$clang_format" ] || missing+=("clang-format: install it with \`make deps-test\` (or apt-get install clang-format)")
tools/node/run node --version >/dev/null 2>&1 || missing+=("node: the pinned Node.js of tools/node; \`make deps\` installs it")
for tool in prettier/bin/prettier.cjs eslint/bin/eslint.js; do
  [ -f "ui/node_modules/$tool" ] || {
    missing+=("ui/node_modules: the page's npm packages are not installed; \`make build\` installs them")
    break
  }
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "scripts/format.sh cannot format the tree; missing:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
bash scripts/check-format.sh "$clang_format" --fix
# The page's formatters run on the pinned Node.js, like its build.
(cd ui && ../tools/node/run node node_modules/prettier/bin/prettier.cjs --write --log-level warn . \
  && ../tools/node/run node node_modules/eslint/bin/eslint.js --fix .)
