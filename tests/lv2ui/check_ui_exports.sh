#!/usr/bin/env bash
# The LV2 interface library exports lv2ui_descriptor and no other symbol of its own.
set -euo pipefail
library="$1"
nm="${2:-nm}" # the toolchain's, so that a cross-built library is read too
exported=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | sort)
if [ "$exported" != "lv2ui_descriptor" ]; then
  echo "exported symbols of $library:" >&2
  echo "$exported" | head -20 >&2
  echo "($(echo "$exported" | wc -l) in all; expected lv2ui_descriptor only)" >&2
  exit 1
fi
echo "exports: $exported"
