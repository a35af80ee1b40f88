#!/usr/bin/env bash
# Installs what is missing, builds strev and runs it with the given arguments.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps.sh" >&2
"$top/scripts/build.sh" strev >&2
exec "$top/build/cmd/strev/strev" "$@"
