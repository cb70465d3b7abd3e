#!/usr/bin/env bash
# Builds the plug-in from this checkout and installs it for the current user:
#   install.sh           install the system packages the build needs (scripts/setup.sh
#                        --build-only), build in Release and copy the VST3 bundle into
#                        ~/.vst3 and the LV2 bundle into ~/.lv2
#   install.sh --remove  remove those two bundles again
# BUILD_DIR chooses the build tree (default: build). The packages it installed stay;
# `scripts/setup.sh --build-only --list` names them.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly product="Tavernik Skarnel"
readonly vst3_home="$HOME/.vst3" lv2_home="$HOME/.lv2"

if [ "${1:-}" = --remove ]; then
  for bundle in "$vst3_home/$product.vst3" "$lv2_home/$product.lv2"; do
    if [ -e "$bundle" ]; then rm -rf "$bundle"; echo "Removed $bundle"; fi
  done
  exit 0
elif [ $# -gt 0 ]; then
  echo "usage: install.sh [--remove]" >&2
  exit 2
fi

bash scripts/setup.sh --build-only

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSKARNEL_BUILD_TESTS=OFF -DSKARNEL_BUILD_BENCHMARK=OFF
cmake --build "$build_dir" -j"$(nproc)" --target TavernikSkarnel_VST3 TavernikSkarnel_LV2 TavernikSkarnel_Standalone skarnel-render

artefacts="$build_dir/TavernikSkarnel_artefacts/Release"
mkdir -p "$vst3_home" "$lv2_home"
rm -rf "$vst3_home/$product.vst3" "$lv2_home/$product.lv2"
cp -r "$artefacts/VST3/$product.vst3" "$vst3_home/"
cp -r "$artefacts/LV2/$product.lv2" "$lv2_home/"

echo
echo "Installed (scripts/install.sh --remove takes the bundles away again):"
echo "  VST3        $vst3_home/$product.vst3"
echo "  LV2         $lv2_home/$product.lv2"
echo "Built, to run from here:"
echo "  Standalone  $(cd "$artefacts/Standalone" && pwd)/$product"
echo "  Renderer    $(cd "$build_dir/tools" && pwd)/skarnel-render"
