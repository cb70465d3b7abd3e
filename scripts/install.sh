#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in in Release and installs the VST3 and
# LV2 bundles for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j"$(nproc)" --target TavernikSkarnel_VST3 TavernikSkarnel_LV2 TavernikSkarnel_Standalone skarnel-render

artefacts="$build_dir/TavernikSkarnel_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tavernik Skarnel.vst3" "$HOME/.lv2/Tavernik Skarnel.lv2"
cp -r "$artefacts/VST3/Tavernik Skarnel.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Tavernik Skarnel.lv2" "$HOME/.lv2/"

echo
echo "Installed:"
echo "  VST3        $HOME/.vst3/Tavernik Skarnel.vst3"
echo "  LV2         $HOME/.lv2/Tavernik Skarnel.lv2"
echo "  Standalone  $(cd "$artefacts/Standalone" && pwd)/Tavernik Skarnel"
echo "  Renderer    $(cd "$build_dir/tools" && pwd)/skarnel-render"
