#pragma once

namespace skarnel::render
{
// What --help prints, and what a run without arguments prints to standard error: the
// forms of the command line, every option, what a render prints and the exit codes.
extern const char* const usage;
} // namespace skarnel::render
