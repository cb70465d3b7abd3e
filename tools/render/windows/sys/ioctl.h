// The terminal's width on Windows: the console's window, where standard error is one.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

struct winsize
{
    unsigned short ws_row, ws_col;
};
#define TIOCGWINSZ 1
inline int ioctl (int descriptor, int, winsize* size)
{
    CONSOLE_SCREEN_BUFFER_INFO console {};
    if (! GetConsoleScreenBufferInfo ((HANDLE) _get_osfhandle (descriptor), &console))
        return -1;
    size->ws_col = (unsigned short) (console.srWindow.Right - console.srWindow.Left + 1);
    size->ws_row = (unsigned short) (console.srWindow.Bottom - console.srWindow.Top + 1);
    return 0;
}
