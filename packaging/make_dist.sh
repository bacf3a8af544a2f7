#!/usr/bin/env bash
# Makes the Octave package tarball: make_dist.sh [OUTDIR] (default dist/).
#
#   coupled_smo-<version>/
#     DESCRIPTION   packaging/DESCRIPTION
#     COPYING       LICENSE
#     inst/         the help files of the four plug-ins (with their tests)
#                   and coupled_smo_errors.m, the table of error identifiers
#     src/          packaging/src/Makefile, core/ and gateways/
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

field() { sed -n "s/^$1: *//p" "$root/packaging/DESCRIPTION"; }
name=$(field Name)
version=$(field Version)
date=$(field Date)
package="$name-$version"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top="$stage/$package"
mkdir -p "$top/inst" "$top/src/core" "$top/src/gateways"

cp "$root/packaging/DESCRIPTION" "$top/DESCRIPTION"
cp "$root/LICENSE" "$top/COPYING"
for plugin in coupled_gradient coupled_optimizer grouped_gradient grouped_optimizer; do
  cp "$root/mfiles/$plugin.m" "$top/inst/"
  cp "$root/gateways/$plugin.cpp" "$top/src/gateways/"
done
cp "$root/mfiles/coupled_smo_errors.m" "$top/inst/"
cp "$root/packaging/src/Makefile" "$top/src/Makefile"
cp "$root"/core/*.hpp "$top/src/core/"
cp "$root"/gateways/*.hpp "$top/src/gateways/"
chmod -R u=rwX,go=rX "$top"

tarball="$outdir/$package.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$date 00:00Z" \
    -C "$stage" -cf - "$package" | gzip -n -9 > "$tarball"
echo "$tarball"
