#!/usr/bin/env bash
# Fails when a C++ source or header of src/ or tests/ differs from the repository's
# .clang-format style. Mend with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h')
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "check-format: the files above differ from .clang-format; run clang-format -i on them"
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
