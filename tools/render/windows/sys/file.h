// flock() on Windows: see PosixOnWindows.h for why nothing needs doing there.
#pragma once
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
inline int flock (int, int) { return 0; }
