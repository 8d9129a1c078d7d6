#!/usr/bin/env bash
# Checks every C++ file the repository tracks against .clang-format and names
# the files that deviate. `bash scripts/check-format.sh --fix` formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (apt-get install clang-format)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  echo "Formatted ${#files[@]} files"
  exit 0
fi
# One clang-format run over all files; each deviation is a "FILE:LINE:COL: error" line.
mapfile -t deviating < <(clang-format --dry-run --Werror "${files[@]}" 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#deviating[@]} -gt 0 ]; then
  echo "These files deviate from .clang-format (bash scripts/check-format.sh --fix):"
  printf '  %s\n' "${deviating[@]}"
  exit 1
fi
echo "All ${#files[@]} C++ files follow .clang-format"
