// The renderer as terminals and scripts end it and as other programs race it: an
// interrupted render leaves no file behind, a file that appears at the target meanwhile is
// never replaced, a dead run's temporary file is cleared by the next, and --force keeps a
// replaced file's mode and writes through a link. A minute of audio keeps a render busy
// long enough to be caught mid-way.
#include "ChildProgram.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace
{
// The inputs are written at this rate, and the tests expect outputs of rate * seconds frames, so
// the renders must keep the input's length and rate.
constexpr int rate = 48000, channels = 2;

// A render started in the background, its output in a log.
struct Render
{
    Render (std::vector<std::string> args, const juce::File& log)
        : child ([&] {
              // The list is a by-value copy, so the caller's arguments stay as they were. It is
              // completed inside the initialiser because the child takes its whole command line at
              // construction, with the program first.
              args.insert (args.begin(), SKARNEL_RENDER_BINARY);
              return args;
          }(),
                 skarnel::test::ChildProgram::environmentWith ({}, {}), log)
    {
    }
    int waitForExit() { return child.waitForExit(); }

    skarnel::test::ChildProgram child;
};

// A stereo float WAV of 'seconds' of a quiet sine.
bool writeSine (const juce::File& file, int seconds)
{
    SF_INFO info {};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
        return false;
    // Interleaved samples: 48000 frames of 2 channels make 96000 floats, while sf_writef_float
    // below counts frames and so returns 48000 on success.
    std::vector<float> second ((size_t) (rate * channels));
    bool ok = true;
    for (int s = 0; s < seconds && ok; ++s)
    {
        // The index runs over interleaved samples, so left and right are neighbouring points of
        // one sine. The phase starts again each second, which makes every second of the file
        // identical.
        for (size_t i = 0; i < second.size(); ++i)
            second[i] = 0.3f * std::sin (0.01f * (float) i);
        ok = sf_writef_float (handle, second.data(), rate) == rate;
    }
    // The close stands first in the condition so that it also runs after a failed write, and
    // because a close can itself report an error.
    return sf_close (handle) == 0 && ok;
}

// GoogleTest builds a new fixture for each test, so every test has its own folder, log and inputs.
// The members below are initialised in order, each from the ones above it.
struct RendererSafety : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File dir = folderName.getFile();
    // The log and the inputs sit beside the folder, not in it, so that names() shows only what a
    // test or the renderer put there.
    juce::File log = dir.getSiblingFile (dir.getFileName() + ".log");
    juce::File longInput = dir.getSiblingFile (dir.getFileName() + ".long.wav");
    juce::File shortInput = dir.getSiblingFile (dir.getFileName() + ".short.wav");
    static constexpr int longSeconds = 60, shortSeconds = 1;

    void SetUp() override
    {
        // If one of these fails, GoogleTest skips the test body but still calls TearDown, so a
        // partial set of files is removed too.
        ASSERT_TRUE (dir.createDirectory());
        ASSERT_TRUE (writeSine (longInput, longSeconds));
        ASSERT_TRUE (writeSine (shortInput, shortSeconds));
    }
    void TearDown() override
    {
        dir.deleteRecursively();
        for (const auto& f : { log, longInput, shortInput })
            f.deleteFile();
    }
    std::string longPath() const { return longInput.getFullPathName().toStdString(); }
    std::string shortPath() const { return shortInput.getFullPathName().toStdString(); }
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }

    // Every name in the folder, hidden ones included.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            result.add (f.getFileName());
        // A directory is listed in no fixed order. The sort is case-sensitive, so expected lists
        // must put names with a leading dot first and ".other" before ".out".
        result.sort (false);
        return result;
    }

    bool temporaryExists() const
    {
        // Any name with a leading dot counts, so a test that places such files itself cannot use
        // this to tell when the render has begun.
        for (const auto& name : names())
            if (name.startsWith ("."))
                return true;
        return false;
    }

    // Waits until the render has its temporary output open.
    bool waitForTemporary() const
    {
        // Looks every 10 ms, and gives false if no temporary file shows up before the deadline.
        return skarnel::test::waitUntil ([&] { return temporaryExists(); }, [] { juce::Thread::sleep (10); });
    }

    // Read afresh at each call, so a failure message holds what the program had printed by that
    // moment.
    juce::String printed() const { return log.loadFileAsString(); }

    // The number of frames a finished audio file holds, or -1.
    juce::int64 framesIn (const juce::String& name) const
    {
        SF_INFO info {};
        auto* handle = sf_open (path (name).c_str(), SFM_READ, &info);
        if (handle == nullptr)
            return -1;
        sf_close (handle);
        // Frames count once for all channels: one second is 48000 here, not 96000.
        return info.frames;
    }
};
} // namespace

TEST_F (RendererSafety, AnInterruptedRenderLeavesNoFileBehind)
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
    {
        // Put back for each signal, so each round shows that even with --force the old file
        // survives until a render is complete.
        ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier take"));
        Render render ({ longPath(), path ("out.wav"), "--force" }, log);
        ASSERT_TRUE (render.child.started());
        // The signal must come after the temporary file exists; sent earlier, it would leave
        // nothing to clean up and the test would prove little.
        ASSERT_TRUE (waitForTemporary()) << "signal " << signalNumber << ": waited for the render to start; it printed:\n"
                                         << printed();

        render.child.signal (signalNumber);
        // The shell's convention for a run ended by a signal: SIGINT, number 2, gives 130 and
        // SIGTERM, number 15, gives 143.
        EXPECT_EQ (render.waitForExit(), 128 + signalNumber) << "signal " << signalNumber << "; it printed:\n"
                                                             << printed();
        EXPECT_EQ (names(), juce::StringArray ("out.wav")) << "signal " << signalNumber << ": a temporary file was left";
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier take") << "signal " << signalNumber;
        EXPECT_TRUE (printed().contains ("skarnel-render: interrupted; nothing was written")) << "signal " << signalNumber << ": it printed:\n"
                                                                                              << printed();
    }
}

TEST_F (RendererSafety, AFileThatAppearsAtTheTargetMeanwhileIsKept)
{
    // Without --force and with the target still free, so the clash arises only while the render is
    // under way.
    Render render ({ longPath(), path ("new.wav") }, log);
    ASSERT_TRUE (render.child.started());
    ASSERT_TRUE (waitForTemporary()) << printed();
    ASSERT_TRUE (file ("new.wav").replaceWithText ("another program's file"));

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
        // Age matters as well as the name: these three are made an hour old, while the one below
        // keeps the current time and must survive for that reason.
        ASSERT_TRUE (file (name).setLastModificationTime (anHourAgo));
    }
    ASSERT_TRUE (file (".out.wav.Qq77Rr").replaceWithText ("just created"));
    // flock belongs to the open file, so another process that opens the same file finds it locked.
    // If the open failed, flock on -1 fails as well, and the assertion covers both.
    const auto held = open (path (".out.wav.Zz99Yy").c_str(), O_RDONLY);
    ASSERT_EQ (flock (held, LOCK_EX | LOCK_NB), 0);

    Render render ({ shortPath(), path ("out.wav") }, log);
    EXPECT_EQ (render.waitForExit(), 0) << printed();
    // Closing drops the lock, so it must wait until the render has ended.
    close (held);

    // Only ".out.wav.Ab12Cd" is gone: it alone was old, unlocked and named after this target.
    EXPECT_EQ (names(), juce::StringArray ({ ".other.wav.Ab12Cd", ".out.wav.Qq77Rr", ".out.wav.Zz99Yy", "out.wav" }));
    EXPECT_EQ (framesIn ("out.wav"), rate * shortSeconds);
}

TEST_F (RendererSafety, ForceKeepsTheModeAndWritesThroughALink)
{
    ASSERT_TRUE (file ("private.wav").replaceWithText ("old"));
    // A mode that a new file would not get by chance: with the usual umask of 022 it would be
    // 0644.
    ASSERT_EQ (chmod (path ("private.wav").c_str(), 0640), 0);
    ASSERT_TRUE (file ("real.wav").replaceWithText ("old"));
    // A relative link is resolved from the folder that holds it, so this one leads to real.wav
    // next to it.
    ASSERT_EQ (symlink ("real.wav", path ("link.wav").c_str()), 0);

    for (const auto* target : { "private.wav", "link.wav" })
    {
        Render render ({ shortPath(), path (target), "--force" }, log);
        EXPECT_EQ (render.waitForExit(), 0) << target << ": " << printed();
    }

    struct stat status = {};
    ASSERT_EQ (stat (path ("private.wav").c_str(), &status), 0);
    // The mask drops the file type: a regular file's 0100640 becomes 0640.
    EXPECT_EQ (status.st_mode & 07777, 0640u);
    EXPECT_EQ (framesIn ("private.wav"), rate * shortSeconds);

    EXPECT_TRUE (file ("link.wav").isSymbolicLink()) << "the link was replaced by a file";
    EXPECT_EQ (framesIn ("real.wav"), rate * shortSeconds);
    EXPECT_EQ (names(), juce::StringArray ({ "link.wav", "private.wav", "real.wav" }));
}

TEST_F (RendererSafety, TheInputIsNeverWrittenOverByAnotherPathToIt)
{
    // A recording in a folder of takes, and the other names a user may reach it by.
    ASSERT_TRUE (file ("takes").createDirectory());
    ASSERT_TRUE (shortInput.copyFileTo (file ("takes/take.wav")));
    ASSERT_EQ (symlink ("takes", path ("link").c_str()), 0);
    ASSERT_EQ (symlink ("takes/take.wav", path ("alias.wav").c_str()), 0);
    // A hard link has no target to resolve. Only the file's identity, its device and inode, shows
    // that both names are one file.
    ASSERT_EQ (link (path ("takes/take.wav").c_str(), path ("hard.wav").c_str()), 0);
    juce::MemoryBlock recording;
    ASSERT_TRUE (file ("takes/take.wav").loadFileAsData (recording));

    // Three names, each tried as the output and then as the input, make six runs; --force must not
    // lift the refusal in any of them.
    for (const auto* other : { "link/take.wav", "alias.wav", "hard.wav" })
        for (const auto outputByOtherName : { true, false })
        {
            const auto input = outputByOtherName ? path ("takes/take.wav") : path (other);
            const auto output = outputByOtherName ? path (other) : path ("takes/take.wav");
            Render render ({ input, output, "--force" }, log);
            const auto what = input + " -> " + output + ": ";
            EXPECT_EQ (render.waitForExit(), 4) << what << printed();
            EXPECT_TRUE (printed().contains ("refusing to write the output over the input")) << what << printed();

            juce::MemoryBlock now;
            ASSERT_TRUE (file ("takes/take.wav").loadFileAsData (now));
            // Fatal, because the later runs would start from a damaged recording.
            ASSERT_EQ (now, recording) << what << "the recording was replaced";
        }
    EXPECT_EQ (names(), juce::StringArray ({ "alias.wav", "hard.wav", "link", "takes" })) << "a temporary file was left";
}

TEST_F (RendererSafety, APlotThatCannotBeWrittenStopsTheRunBeforeTheAudio)
{
    // A folder this process cannot create a file in: one without write permission, or, for
    // root, whom permissions do not stop, sysfs, which takes no new files from anyone.
    auto folder = file ("locked");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    // Tries a real creation instead of reading the mode bits, which do not bind root. O_EXCL
    // ensures that the probe removed afterwards is one it made itself.
    const auto canCreateIn = [] (const juce::File& f) {
        const auto probe = f.getChildFile ("probe").getFullPathName().toStdString();
        const auto created = open (probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (created < 0)
            return false;
        close (created);
        unlink (probe.c_str());
        return true;
    };
    if (canCreateIn (folder))
        folder = juce::File ("/sys");
    ASSERT_FALSE (canCreateIn (folder)) << folder.getFullPathName();

    Render render ({ shortPath(), path ("out.wav"), "--plot", folder.getChildFile ("plot.png").getFullPathName().toStdString() }, log);
    EXPECT_EQ (render.waitForExit(), 4) << printed();
    EXPECT_TRUE (printed().contains ("cannot write in " + folder.getFullPathName())) << printed();
    EXPECT_FALSE (printed().contains ("wrote")) << printed();
    EXPECT_FALSE (file ("out.wav").exists()) << "the audio was rendered before the plot's folder was found unwritable";
    // Named through file() again because 'folder' may by now be /sys, whose mode must not be
    // touched.
    chmod (file ("locked").getFullPathName().toRawUTF8(), 0755);
}

TEST_F (RendererSafety, NamesThatAreNotUtf8AreWrittenAsTheirBytes)
{
    // A Linux file name is bytes: Latin-1 names from an old archive are common.
    const auto folder = dir.getFullPathName().toStdString() + "/";
    // Kept as std::string throughout, because juce::File holds names as Unicode text and these
    // bytes are not valid UTF-8. A hex escape runs on through every hex digit, so the character
    // after it must not be one; '.' and 'v' are not.
    const std::string latin = folder + "caf\xe9.wav";
    const struct
    {
        std::vector<std::string> args;
        std::vector<std::string> written;
    } runs[] = {
        { { shortPath(), latin }, { latin } },
        { { shortPath(), folder + "\xff\xfe.aiff", "--plot", folder + "caf\xe9.png" }, { folder + "\xff\xfe.aiff", folder + "caf\xe9.png" } },
        { { latin, folder + "na\xefve.flac" }, { folder + "na\xefve.flac" } },
    };
    // The order counts: the third run reads the file that the first one wrote.
    for (const auto& run : runs)
    {
        Render render (run.args, log);
        EXPECT_EQ (render.waitForExit(), 0) << run.args[1] << ": " << printed();
        for (const auto& name : run.written)
        {
            struct stat status = {};
            EXPECT_EQ (stat (name.c_str(), &status), 0) << name << " was not written by that name; " << printed();
        }
    }

    SF_INFO info {};
    auto* handle = sf_open ((folder + "na\xefve.flac").c_str(), SFM_READ, &info);
    ASSERT_NE (handle, nullptr);
    sf_close (handle);
    // The FLAC was made from the first run's WAV, so 48000 frames here show that such a name works
    // for input as well as output.
    EXPECT_EQ (info.frames, rate * shortSeconds);

    // The four files and nothing else: no temporary file left under a changed name.
    int entries = 0;
    // Listed with readdir, since names() would pass the bytes through JUCE strings. The loop
    // leaves out "." and "..", and the four are one WAV, one AIFF, one PNG and one FLAC.
    auto* listing = opendir (folder.c_str());
    ASSERT_NE (listing, nullptr);
    while (const auto* entry = readdir (listing))
        entries += std::string (entry->d_name) == "." || std::string (entry->d_name) == ".." ? 0 : 1;
    closedir (listing);
    EXPECT_EQ (entries, 4);
}
