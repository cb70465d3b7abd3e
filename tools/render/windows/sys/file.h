// flock() on Windows: nothing to do there (see PosixOnWindows.h); TemporaryFiles.cpp
// takes no lock on Windows at all.
#pragma once
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
inline int flock (int, int) { return 0; }
