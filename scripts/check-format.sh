#!/usr/bin/env bash
# Fails when a C++ source or header of src/ or tests/ differs from the repository's
# .clang-format style. Mend with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
# find, not git: a copy of the tree without its history is checked the same way.
mapfile -t files < <(find src tests -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${#files[@]}" -eq 0 ]; then
    echo "check-format: no sources found under src/ and tests/"
    exit 1
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "check-format: the files above differ from .clang-format; run clang-format -i on them"
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
