#!/usr/bin/env bash
# The file built for AVX2 must not define code another file could share: an inline
# function or template instance it emitted (as a weak symbol) could be the copy the linker
# keeps for the whole plug-in, and a processor without AVX2 would then fault outside the
# dispatched path. Only the dispatched entry point may be visible.
#   check_avx2_isolation.sh OBJECT...
set -euo pipefail
object=""
for candidate in "$@"; do
    case "$candidate" in *TanhBlockAvx2*) object=$candidate ;; esac
done
[ -n "$object" ] || { echo "no AVX2 object among the arguments"; exit 1; }
shared=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TW]$/ { $1 = ""; $2 = ""; print }')
echo "visible code in $(basename "$object"):"
echo "$shared"
others=$(grep -v 'roundedtanh::tanhArrayFour(' <<<"$shared" || true)
if [ -n "$others" ]; then
    echo "the AVX2 file also defines shared code:"
    echo "$others"
    exit 1
fi
grep -q 'roundedtanh::tanhArrayFour(' <<<"$shared" || { echo "the entry point is missing"; exit 1; }
