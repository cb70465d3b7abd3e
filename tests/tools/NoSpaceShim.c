/* Preloaded into the renderer by the tests to stand for a nearly full disk: once the
 * number of bytes in SKARNEL_TEST_DISK_BYTES has been written to regular files, every
 * further write to one fails with ENOSPC, the way the kernel reports a full disk (a
 * write that crosses the limit is cut short first, as it would be). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static long long bytesLeft = -2; /* -2: not read yet, -1: no limit */

ssize_t write (int fd, const void* data, size_t size)
{
    static ssize_t (*realWrite) (int, const void*, size_t);
    if (realWrite == NULL)
        realWrite = (ssize_t (*) (int, const void*, size_t)) dlsym (RTLD_NEXT, "write");

    if (bytesLeft == -2)
    {
        const char* limit = getenv ("SKARNEL_TEST_DISK_BYTES");
        bytesLeft = limit != NULL ? atoll (limit) : -1;
    }

    struct stat info;
    if (bytesLeft >= 0 && size > 0 && fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
    {
        if (bytesLeft == 0)
        {
            errno = ENOSPC;
            return -1;
        }
        if ((long long) size > bytesLeft)
            size = (size_t) bytesLeft;
        bytesLeft -= (long long) size;
    }
    return realWrite (fd, data, size);
}
