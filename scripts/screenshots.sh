#!/usr/bin/env bash
# Takes the README's pictures of the window under a virtual X display and
# puts them into docs/screenshots/. Builds what it needs in build-shots/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TABULITH_SHOTS_BUILD_DIR:-$top/build-shots}"
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++
cmake --build "$build" -j "$(nproc)" --target ui_screenshots tools_screenshots
mkdir -p "$top/docs/screenshots"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
  "$build/tests/ui/ui_screenshots" "$top/docs/screenshots"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
  "$build/tests/tools/tools_screenshots" "$top/docs/screenshots"
