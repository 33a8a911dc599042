#!/usr/bin/env bash
# Applies .clang-format to every tracked C++ file, or with --check lists the
# files that drift from it and fails.
#   bash scripts/format.sh          # format in place
#   bash scripts/format.sh --check  # the test command's check
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  # clang-format names each drifting line "file:line:col: warning: ..."; keep the file names.
  mapfile -t drift < <(printf '%s\0' "${files[@]}" |
    xargs -0 -P"$(nproc)" -n 20 clang-format --dry-run 2>&1 | sed -n 's/^\([^ :]*\.\(cpp\|h\)\):[0-9]*:[0-9]*: .*/\1/p' | sort -u)
  if [ ${#drift[@]} -ne 0 ]; then
    echo "format: these files drift from .clang-format (bash scripts/format.sh fixes them):" >&2
    printf '  %s\n' "${drift[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files follow .clang-format"
else
  clang-format -i "${files[@]}"
fi
