#!/usr/bin/env bash
# Makes sure the Debian packages named on the command line are installed (the
# Makefile passes each route's list). As root it installs what is missing
# with a non-interactive apt-get; otherwise it names the exact command to run
# and stops.
#
#   tools/ensure_packages.sh PACKAGE ...
set -euo pipefail

if [[ $# -eq 0 ]]; then
  echo "usage: $0 PACKAGE ..." >&2
  exit 2
fi
packages=("$@")

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "ensure_packages: not a Debian system; assuming ${packages[*]} (or their equivalents) are installed" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing missing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
