#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# only when some are missing.
set -euo pipefail
pkgs=(cmake g++ make pkg-config
      qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5sql5-mysql libqt5xmlpatterns5-dev
      libqca-qt5-2-dev libqca-qt5-2-plugins
      mariadb-server mariadb-client openssl xvfb x11-utils
      python3-bibtexparser)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
