#!/usr/bin/env bash
# Builds the product in a tree of its own: what `make install` installs and `make package`
# packages.
#
#   scripts/build-product.sh BUILD_DIR [CMAKE_ARGUMENT]...
#
# A BUILD_DIR that is not configured yet is configured as a product build
# (KESTRIN_PRODUCT_BUILD, cmake/Product.cmake): Release, no tests, no test setting honoured,
# Debian's hardening flags. A tree configured otherwise (a test tree) is refused. CMake
# arguments given (CI's -DKESTRIN_WERROR=ON) are given to its configure, of a configured tree
# too. JOBS sets the build's parallel jobs (all processors).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR [CMAKE_ARGUMENT]...}
shift
mkdir -p "$build"
build=$(cd "$build" && pwd)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF -DKESTRIN_PRODUCT_BUILD=ON "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S "$src" -B "$build" "$@" >/dev/null
fi
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "$(cache KESTRIN_PRODUCT_BUILD)" != ON ] || [ "$(cache CMAKE_BUILD_TYPE)" != Release ]; then
  echo "$build is no product build (Release, KESTRIN_PRODUCT_BUILD=ON): give a new directory" >&2
  exit 1
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}"
