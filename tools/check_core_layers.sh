#!/usr/bin/env bash
# Fails, naming the include, when a folder of core/ includes a file of a
# folder it may not include, when an include inside core/ does not name its
# folder (core/FOLDER/FILE.hpp, written "FOLDER/FILE.hpp"), when core/
# includes a host's header, or when a folder below the layer (api/) reads
# the environment: the layer's settings decide, and hand the choice down. Each folder may include itself and the folders
# listed after it below; a part never reaches one above it.
#
#   tools/check_core_layers.sh [CORE_DIR]
set -euo pipefail
core=${1:-"$(dirname "$0")/../core"}

declare -A may_include=(
  [base]=""
  [kernel]="base"
  [points]="base kernel"
  [sweeps]="base"
  [cache]="base kernel sweeps"
  [engine]="base kernel sweeps"
  [api]="base kernel points sweeps cache engine"
)

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

while IFS= read -r -d '' file; do
  relative=${file#"$core"/}
  folder=${relative%%/*}
  if [[ "$relative" != */* || -z "${may_include[$folder]+set}" ]]; then
    fault "core/$relative: not in one of the folders ${!may_include[*]}"
    continue
  fi
  number=0
  while IFS= read -r line; do
    number=$((number + 1))
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
      target=${BASH_REMATCH[1]}
      target_folder=${target%%/*}
      where="core/$relative:$number: #include \"$target\""
      if [[ "$target" != */* || ! -f "$core/$target" ]]; then
        fault "$where: not a file of core/ named by its folder"
      elif [[ "$target_folder" != "$folder" && " ${may_include[$folder]} " != *" $target_folder "* ]]; then
        fault "$where: $folder/ may include only ${may_include[$folder]:-itself}"
      fi
    elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(mex\.h|matrix\.h|Python\.h|pybind11/|octave/) ]]; then
      fault "core/$relative:$number: a host's header in the core"
    elif [[ "$folder" != api && "$line" =~ getenv[[:space:]]*\( && ! "$line" =~ ^[[:space:]]*// ]]; then
      fault "core/$relative:$number: reads the environment; only api/ may"
    fi
  done <"$file"
done < <(find "$core" -type f \( -name '*.hpp' -o -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [[ $faults -gt 0 ]]; then
  echo "$faults include(s) break the core's layering (docs/design.md, 'The core's folders')"
  exit 1
fi
echo "every include of core/ stays within what its folder may include"
