// The POSIX calls the renderer makes, on Windows (MinGW-w64), whose C runtime has most of
// them (open, read, write, stat, dirent, mkstemp) but not these. Included before every
// renderer source on Windows only; the renderer's own code is the same on every platform.
// Where Windows has no equivalent the call does what matters to the renderer:
// - flock: nothing to do, since Windows refuses to remove a file another process has open,
//   which is what the lock keeps a later run from doing on Linux;
// - fchmod, fchown: Windows files have no POSIX mode or owner to keep;
// - sigaction: the C runtime's signal() for the signals Windows raises (Ctrl-C, Ctrl-Break,
//   SIGTERM); the others do not exist there.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Windows' own names for the flags the renderer asks for. O_TMPFILE and O_DIRECTORY have
// none: opening a folder fails, and the renderer then takes its named-file route.
#define O_CLOEXEC _O_NOINHERIT
#define O_NOFOLLOW 0
#define O_DIRECTORY 0
#define O_TMPFILE 0

// Names on NTFS and FAT32 are at most 255 characters long.
#define NAME_MAX 255
#define _PC_NAME_MAX 1
inline long pathconf (const char*, int) { return NAME_MAX; }

// Signals Windows never raises; MinGW names them only for _POSIX.
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGQUIT
#define SIGQUIT 3
#endif

#define F_GETFD 1
inline int fcntl (int descriptor, int command)
{
    if (command != F_GETFD || _get_osfhandle (descriptor) == -1)
    {
        errno = EBADF;
        return -1;
    }
    return 0;
}

inline int fsync (int descriptor) { return _commit (descriptor); }
inline int fchmod (int, int) { return 0; }
inline int fchown (int, int, int) { return 0; }

// As POSIX's, it leaves the descriptor's position where it was: libsndfile takes a
// descriptor's position as the start of the audio file.
inline ssize_t pread (int descriptor, void* buffer, size_t count, long long offset)
{
    const auto position = _lseeki64 (descriptor, 0, SEEK_CUR);
    if (position < 0 || _lseeki64 (descriptor, offset, SEEK_SET) < 0)
        return -1;
    const auto got = _read (descriptor, buffer, (unsigned int) count);
    const auto error = errno;
    _lseeki64 (descriptor, position, SEEK_SET);
    errno = error;
    return got;
}

inline char* realpath (const char* path, char* resolved) { return _fullpath (resolved, path, MAX_PATH); }

inline int mkostemp (char* pattern, int flags)
{
    if (_mktemp_s (pattern, std::strlen (pattern) + 1) != 0)
        return -1;
    return _open (pattern, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
}

// Renames a file, replacing an existing one only when asked; EEXIST where the name is
// taken. The names are UTF-8 (the renderer's manifest) and may pass MAX_PATH: the wide
// call, with "\\?\" before a full path, takes up to 32767 characters.
inline std::wstring extendedWidePath (const char* path)
{
    const auto length = MultiByteToWideChar (CP_UTF8, 0, path, -1, nullptr, 0);
    std::wstring wide ((size_t) (length > 0 ? length - 1 : 0), L'\0');
    if (length > 1)
        MultiByteToWideChar (CP_UTF8, 0, path, -1, wide.data(), length);
    for (auto& c : wide)
        if (c == L'/')
            c = L'\\';
    const auto isFullPath = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
    return isFullPath ? L"\\\\?\\" + wide : wide;
}

inline int moveFile (const char* from, const char* to, DWORD flags)
{
    if (MoveFileExW (extendedWidePath (from).c_str(), extendedWidePath (to).c_str(), flags | MOVEFILE_WRITE_THROUGH))
        return 0;
    const auto error = GetLastError();
    errno = (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) ? EEXIST : EACCES;
    return -1;
}

// A new name for a file that fails where the name is taken, as POSIX's link() does.
inline int link (const char* from, const char* to) { return moveFile (from, to, 0); }
#define AT_FDCWD (-100)
#define RENAME_NOREPLACE 1
inline int renameat2 (int, const char* from, int, const char* to, unsigned int)
{
    return moveFile (from, to, 0);
}

// std::rename does not replace an existing file on Windows; the renderer's --force does.
inline int replacingRename (const char* from, const char* to) { return moveFile (from, to, MOVEFILE_REPLACE_EXISTING); }

typedef _sigset_t sigset_t; // MinGW declares it only for _POSIX
// POSIX names the structure and the function alike.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
struct sigaction
{
    void (*sa_handler) (int);
    sigset_t sa_mask;
};
inline int sigemptyset (sigset_t* set)
{
    *set = 0;
    return 0;
}
inline int sigaddset (sigset_t* set, int signalNumber)
{
    *set |= 1ull << signalNumber;
    return 0;
}
inline int sigaction (int signalNumber, const struct sigaction* action, struct sigaction*)
{
    if (signalNumber != SIGINT && signalNumber != SIGTERM && signalNumber != SIGBREAK)
        return 0;
    return signal (signalNumber, action->sa_handler) == SIG_ERR ? -1 : 0;
}
#pragma GCC diagnostic pop
#define SIG_BLOCK 0
#define SIG_SETMASK 2
inline int sigprocmask (int, const sigset_t*, sigset_t* previous)
{
    if (previous != nullptr)
        *previous = 0;
    return 0;
}
