#!/usr/bin/env bash
# Makes the Octave package tarball: make_dist.sh [OUTDIR] (default dist/).
#
#   coupled_smo-<version>/
#     DESCRIPTION   packaging/DESCRIPTION.in with the version filled in
#     COPYING       LICENSE
#     inst/         the help files of the four plug-ins (with their tests),
#                   coupled_smo_errors.m, the table of error identifiers,
#                   and coupled_smo_version.m
#     src/          packaging/src/Makefile, core/ (every folder of it) and gateways/
#
# `pkg install` builds the plug-ins from src/ and installs them with their
# help; `pkg test coupled_smo` runs the tests in the help files. The tarball
# holds the same bytes for the same sources: names sorted, owners and times
# fixed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
outdir=${1:-"$root/dist"}
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

# The version is set once, in the project() call of CMakeLists.txt.
version=$(sed -n 's/^project(coupled_smo VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [[ -z "$version" ]]; then
  echo "make_dist: no version in the project() call of $root/CMakeLists.txt" >&2
  exit 1
fi
with_version() { sed "s/@PROJECT_VERSION@/$version/g" "$1"; }
field() { sed -n "s/^$1: *//p" "$root/packaging/DESCRIPTION.in"; }
name=$(field Name)
date=$(field Date)
package="$name-$version"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top="$stage/$package"
mkdir -p "$top/inst" "$top/src/core" "$top/src/gateways"

with_version "$root/packaging/DESCRIPTION.in" > "$top/DESCRIPTION"
with_version "$root/mfiles/coupled_smo_version.m.in" > "$top/inst/coupled_smo_version.m"
cp "$root/LICENSE" "$top/COPYING"
cp "$root/plugins.txt" "$top/src/plugins.txt"
for plugin in $(sed -n -E 's/^(builder )?([a-z_]+)$/\2/p' "$root/plugins.txt"); do
  cp "$root/mfiles/$plugin.m" "$top/inst/"
  cp "$root/gateways/$plugin.cpp" "$top/src/gateways/"
done
cp "$root/mfiles/coupled_smo_errors.m" "$top/inst/"
cp "$root/packaging/src/Makefile" "$top/src/Makefile"
for folder in "$root"/core/*/; do
  mkdir -p "$top/src/core/$(basename "$folder")"
  cp "$folder"*.hpp "$top/src/core/$(basename "$folder")/"
done
cp "$root"/gateways/*.hpp "$top/src/gateways/"
chmod -R u=rwX,go=rX "$top"

tarball="$outdir/$package.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$date 00:00Z" \
    -C "$stage" -cf - "$package" | gzip -n -9 > "$tarball"
echo "$tarball"
