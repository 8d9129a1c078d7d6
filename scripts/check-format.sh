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
deviating=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || deviating+=("$f")
done
if [ ${#deviating[@]} -gt 0 ]; then
  echo "These files deviate from .clang-format (bash scripts/check-format.sh --fix):"
  printf '  %s\n' "${deviating[@]}"
  exit 1
fi
echo "All ${#files[@]} C++ files follow .clang-format"
