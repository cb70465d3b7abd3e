#!/usr/bin/env bash
# The Windows binaries (the VST3 module, the Standalone program) must run on a bare
# Windows: every DLL they import is one that ships with Windows itself. A MinGW runtime
# DLL (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) or zlib1.dll here means the static
# link of the toolchain file (cmake/toolchains/x86_64-w64-mingw32.cmake) did not hold, and
# a user's host would refuse to load the plug-in.
#   check_imports.sh <objdump> <binary>...
set -euo pipefail
objdump=$1
shift

# Windows' own DLLs the framework and the C runtime use (msvcrt: Debian's MinGW links the
# system C runtime). Compared without regard to case, as Windows resolves them.
allowed_list="advapi32 comctl32 comdlg32 crypt32 dwmapi dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32
          opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winmm wininet ws2_32 wsock32"
allowed=" $(echo $allowed_list) "

failed=0
for binary in "$@"; do
    [ -f "$binary" ] || { echo "FAIL: $binary does not exist"; failed=1; continue; }
    imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
    [ -n "$imports" ] || { echo "FAIL: $binary lists no imported DLL (not a PE image?)"; failed=1; continue; }
    echo "$(basename "$binary") imports: $(echo $imports)"
    for dll in $imports; do
        name=$(echo "${dll%.*}" | tr '[:upper:]' '[:lower:]')
        case "$allowed" in
            *" $name "*) ;;
            *) echo "FAIL: $(basename "$binary") needs $dll, which is not part of Windows"; failed=1 ;;
        esac
    done
done
exit $failed
