#pragma once

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace skarnel::test
{
// On Windows the C runtime writes "\n" as "\r\n" to standard output in its default text
// mode. CTest's test discovery runs the test programs under Wine and reads their list of
// tests line by line as on Linux, where a trailing "\r" would become part of each test's
// name. Called first thing in main().
inline void printPlainLineEnds()
{
#ifdef _WIN32
    _setmode (_fileno (stdout), _O_BINARY);
#endif
}
} // namespace skarnel::test
