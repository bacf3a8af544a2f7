#!/usr/bin/env bash
# Fails, naming the files, when clang-format (Debian's clang-format package)
# would change any C++ source of the project: core/, gateways/, tests/,
# bench/, fuzz/ and python/src/. To fix: clang-format -i on those files.
#
#   tools/check_format.sh [CLANG_FORMAT]
set -euo pipefail
format=${1:-clang-format}
cd "$(dirname "$0")/.."
command -v "$format" >/dev/null || { echo "check_format: $format is not installed" >&2; exit 1; }
unformatted=()
while IFS= read -r -d '' file; do
  "$format" --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(find core gateways tests bench fuzz python/src \( -name '*.hpp' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "clang-format would change ${#unformatted[@]} file(s); run: clang-format -i ${unformatted[*]}"
  exit 1
fi
echo "every C++ source is formatted as .clang-format says"
