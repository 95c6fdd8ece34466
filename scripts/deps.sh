#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# only when some are missing.
set -euo pipefail
pkgs=(cmake g++ make ninja-build ccache pkg-config
      qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5sql5-mysql libqt5xmlpatterns5-dev
      libqca-qt5-2-dev libqca-qt5-2-plugins
      mariadb-server mariadb-client libmariadb-dev openssl xvfb x11-utils
      python3-bibtexparser haproxy mariadb-backup socat)
# One query for all: the run command asks this at every start.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${pkgs[@]}" 2>/dev/null || true)
missing=()
for p in "${pkgs[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
