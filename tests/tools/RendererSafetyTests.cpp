// The renderer as terminals and scripts end it and as other programs race it: an
// interrupted render leaves no file behind, a file that appears at the target meanwhile is
// never replaced, a dead run's temporary file is cleared by the next, and --force keeps a
// replaced file's mode and writes through a link. The audio arrives through a pipe the
// test holds open, so the render is mid-way for as long as the test needs.
#include "Waiting.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int rate = 48000, channels = 2;

// A render reading standard input from a pipe this test writes.
struct PipedRender
{
    explicit PipedRender (std::vector<std::string> args, const juce::File& log)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;
        args.insert (args.begin(), SKARNEL_RENDER_BINARY);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        posix_spawn_file_actions_adddup2 (&files, fds[0], 0);
        posix_spawn_file_actions_addclose (&files, fds[1]);
        const auto logPath = log.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&files, 1, 2);
        if (posix_spawn (&pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&files);
        close (fds[0]);
        input = fds[1];
        signal (SIGPIPE, SIG_IGN);

        // A streaming WAV header (32-bit float, lengths unknown), then a tenth of a second.
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt (-1);
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (3);
        header.writeShort (channels);
        header.writeInt (rate);
        header.writeInt (rate * channels * 4);
        header.writeShort (channels * 4);
        header.writeShort (32);
        header.write ("data", 4);
        header.writeInt (-1);
        send (header.getData(), header.getDataSize());
        sendAudio (rate / 10);
    }

    ~PipedRender()
    {
        finishInput();
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    void send (const void* data, size_t size)
    {
        for (size_t done = 0; done < size && input >= 0;)
        {
            const auto n = write (input, static_cast<const char*> (data) + done, size - done);
            if (n <= 0)
                return;
            done += (size_t) n;
        }
    }

    void sendAudio (int frames)
    {
        std::vector<float> samples ((size_t) (frames * channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * std::sin (0.01f * (float) (sent + (int) i));
        sent += (int) samples.size();
        send (samples.data(), samples.size() * sizeof (float));
    }

    void finishInput()
    {
        if (input >= 0)
            close (input);
        input = -1;
    }

    // The exit status, 128 + the signal for a run a signal ended, or -1 at the deadline.
    int waitForExit()
    {
        int status = 0;
        if (! skarnel::test::waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, [] { juce::Thread::sleep (10); }))
            return -1;
        pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    pid_t pid = -1;
    int input = -1, sent = 0;
};

struct RendererSafety : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File dir = folderName.getFile();
    juce::File log = dir.getSiblingFile (dir.getFileName() + ".log");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override
    {
        dir.deleteRecursively();
        log.deleteFile();
    }
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }

    // Every name in the folder, hidden ones included.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            result.add (f.getFileName());
        result.sort (false);
        return result;
    }

    bool temporaryExists() const
    {
        for (const auto& name : names())
            if (name.startsWith ("."))
                return true;
        return false;
    }

    // Waits until the render has its temporary output open.
    bool waitForTemporary() const
    {
        return skarnel::test::waitUntil ([&] { return temporaryExists(); }, [] { juce::Thread::sleep (10); });
    }

    juce::String printed() const { return log.loadFileAsString(); }

    // The number of frames a finished audio file holds, or -1.
    juce::int64 framesIn (const juce::String& name) const
    {
        SF_INFO info {};
        auto* handle = sf_open (path (name).c_str(), SFM_READ, &info);
        if (handle == nullptr)
            return -1;
        sf_close (handle);
        return info.frames;
    }
};
} // namespace

TEST_F (RendererSafety, AnInterruptedRenderLeavesNoFileBehind)
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
    {
        ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier take"));
        PipedRender render ({ "-", path ("out.wav"), "--force" }, log);
        ASSERT_GT (render.pid, 0);
        ASSERT_TRUE (waitForTemporary()) << "signal " << signalNumber << ": waited for the render to start; it printed:\n" << printed();
        render.sendAudio (rate);

        kill (render.pid, signalNumber);
        EXPECT_EQ (render.waitForExit(), 128 + signalNumber) << "signal " << signalNumber << "; it printed:\n" << printed();
        EXPECT_EQ (names(), juce::StringArray ("out.wav")) << "signal " << signalNumber << ": a temporary file was left";
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier take") << "signal " << signalNumber;
    }
}

TEST_F (RendererSafety, AFileThatAppearsAtTheTargetMeanwhileIsKept)
{
    PipedRender render ({ "-", path ("new.wav") }, log);
    ASSERT_GT (render.pid, 0);
    ASSERT_TRUE (waitForTemporary()) << printed();
    ASSERT_TRUE (file ("new.wav").replaceWithText ("another program's file"));
    render.sendAudio (rate / 2);
    render.finishInput();

    EXPECT_EQ (render.waitForExit(), 4) << printed();
    EXPECT_TRUE (printed().contains ("appeared while rendering")) << printed();
    EXPECT_FALSE (printed().contains ("wrote")) << printed();
    EXPECT_EQ (file ("new.wav").loadFileAsString(), "another program's file");
    EXPECT_EQ (names(), juce::StringArray ("new.wav"));
}

TEST_F (RendererSafety, ADeadRunsTemporaryFileIsClearedAndALiveOnesIsNot)
{
    // Left by a killed run an hour ago; held by a run still going; another target's; new.
    const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    for (const auto* name : { ".out.wav.Ab12Cd", ".out.wav.Zz99Yy", ".other.wav.Ab12Cd" })
    {
        ASSERT_TRUE (file (name).replaceWithText ("half a file"));
        ASSERT_TRUE (file (name).setLastModificationTime (anHourAgo));
    }
    ASSERT_TRUE (file (".out.wav.Qq77Rr").replaceWithText ("just created"));
    const auto held = open (path (".out.wav.Zz99Yy").c_str(), O_RDONLY);
    ASSERT_EQ (flock (held, LOCK_EX | LOCK_NB), 0);

    PipedRender render ({ "-", path ("out.wav") }, log);
    render.finishInput();
    EXPECT_EQ (render.waitForExit(), 0) << printed();
    close (held);

    EXPECT_EQ (names(), juce::StringArray ({ ".other.wav.Ab12Cd", ".out.wav.Qq77Rr", ".out.wav.Zz99Yy", "out.wav" }));
    EXPECT_EQ (framesIn ("out.wav"), rate / 10);
}

TEST_F (RendererSafety, ForceKeepsTheModeAndWritesThroughALink)
{
    ASSERT_TRUE (file ("private.wav").replaceWithText ("old"));
    ASSERT_EQ (chmod (path ("private.wav").c_str(), 0640), 0);
    ASSERT_TRUE (file ("real.wav").replaceWithText ("old"));
    ASSERT_EQ (symlink ("real.wav", path ("link.wav").c_str()), 0);

    for (const auto* target : { "private.wav", "link.wav" })
    {
        PipedRender render ({ "-", path (target), "--force" }, log);
        render.finishInput();
        EXPECT_EQ (render.waitForExit(), 0) << target << ": " << printed();
    }

    struct stat status {};
    ASSERT_EQ (stat (path ("private.wav").c_str(), &status), 0);
    EXPECT_EQ (status.st_mode & 07777, 0640u);
    EXPECT_EQ (framesIn ("private.wav"), rate / 10);

    EXPECT_TRUE (file ("link.wav").isSymbolicLink()) << "the link was replaced by a file";
    EXPECT_EQ (framesIn ("real.wav"), rate / 10);
    EXPECT_EQ (names(), juce::StringArray ({ "link.wav", "private.wav", "real.wav" }));
}
