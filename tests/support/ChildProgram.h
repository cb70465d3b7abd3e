#pragma once

#include "Waiting.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace skarnel::test
{
// A program a test starts in the background, as a user or a script would: its standard
// input from /dev/null, its output (standard output and error together) in a file, the
// environment given. Killed at the end of the test if still running.
class ChildProgram
{
public:
    ChildProgram (std::vector<std::string> args, const std::vector<std::string>& environment, const juce::File& outputFile)
        : output (outputFile)
    {
        std::vector<char*> argv, envp;
        auto env = environment;
        for (auto& a : args)
            argv.push_back (a.data());
        for (auto& e : env)
            envp.push_back (e.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        posix_spawn_file_actions_addopen (&files, 0, "/dev/null", O_RDONLY, 0);
        const auto log = output.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&files, 1, 2);
        if (posix_spawn (&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&files);
    }

    ~ChildProgram()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    bool started() const noexcept { return pid > 0; }
    pid_t processId() const noexcept { return pid; }
    void signal (int signalNumber) const { kill (pid, signalNumber); }

    // The exit status (128 + the signal for a program a signal ended), or -1 if it is still
    // running at the deadline.
    int waitForExit()
    {
        int status = 0;
        if (! waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, [] { juce::Thread::sleep (10); }))
            return -1;
        pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    juce::String printed() const { return output.loadFileAsString(); }

    // This process's environment, less the variables named, plus those given ("NAME=value").
    static std::vector<std::string> environmentWith (const std::vector<std::string>& removed, const std::vector<std::string>& added)
    {
        std::vector<std::string> result;
        for (auto** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            bool keep = true;
            for (const auto& name : removed)
                keep = keep && entry.compare (0, name.size() + 1, name + "=") != 0;
            if (keep)
                result.push_back (entry);
        }
        result.insert (result.end(), added.begin(), added.end());
        return result;
    }

private:
    juce::File output;
    pid_t pid = -1;
};
} // namespace skarnel::test
