#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest, then the
# sanitizer build of the modules that run threads, child processes and the store
# (scripts/sanitize.sh).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)" "$@"
"$top/scripts/sanitize.sh"
