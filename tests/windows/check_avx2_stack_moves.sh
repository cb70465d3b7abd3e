#!/usr/bin/env bash
# The AVX2 tanh object of the Windows build must not move 32-byte vectors to or from the
# stack with aligned instructions. The Windows x64 ABI aligns the stack to 16 bytes only,
# and a GCC that spills ymm registers with vmovaps/vmovdqa there crashes on real
# Windows at random (GCC bug 54412); Wine does not show it. Debian's MinGW GCC carries a
# fix that turns such spills into unaligned moves; this proves it for our own object.
#   check_avx2_stack_moves.sh <objdump> <object>
set -euo pipefail
objdump=$1 object=$2
[ -f "$object" ] || { echo "FAIL: $object does not exist"; exit 1; }
disassembly=$("$objdump" -d "$object")
ymm_stack_moves=$(grep -E 'vmov[a-z]+[[:space:]].*%ymm.*\(%r[sb]p\)|vmov[a-z]+[[:space:]].*\(%r[sb]p\).*%ymm' <<< "$disassembly" || true)
aligned=$(grep -E 'vmov(aps|apd|dqa)' <<< "$ymm_stack_moves" || true)
echo "$(basename "$object"): $(grep -c . <<< "$ymm_stack_moves") ymm moves to or from the stack, $(grep -c . <<< "$aligned") aligned"
if [ -n "$aligned" ]; then
    echo "FAIL: aligned 32-byte stack moves:"
    echo "$aligned"
    exit 1
fi
