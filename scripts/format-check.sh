#!/usr/bin/env bash
# Checks that the C and C++ files changed since BASE follow .clang-format.
# BASE is the commit before HEAD unless given; files changed but not yet
# committed count too. A clone too shallow to hold BASE checks every file.
#   scripts/format-check.sh [BASE]
# To mend what it finds: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
base=${1:-HEAD~1}
patterns=('*.c' '*.cpp' '*.h')
if git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- "${patterns[@]}")
else
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "format: no C or C++ file changed since $base"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "format: the files above do not follow .clang-format (clang-format -i FILE mends one)" >&2
  exit 1
fi
echo "format: ${#files[@]} changed files follow .clang-format"
