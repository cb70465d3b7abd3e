// The renderer's input when it is not a plain file: standard input closed or left at a
// terminal, a named FIFO, a shell's "<(...)". Each run has a deadline: a renderer that
// waits for input that never comes fails the test instead of hanging it.
#include "Waiting.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int closedInput = -1;
constexpr int stillRunning = -1;

// Runs 'args' (the program's full path first) with standard input closed (closedInput) or
// read from 'standardInput', its output into 'log'. Returns the exit status (128 + the
// signal for one a signal ended), or stillRunning if it had not ended by the deadline, in
// which case it is killed.
int runWithStandardInput (std::vector<std::string> args, int standardInput, const juce::File& log)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    if (standardInput == closedInput)
        posix_spawn_file_actions_addclose (&files, STDIN_FILENO);
    else
        posix_spawn_file_actions_adddup2 (&files, standardInput, STDIN_FILENO);
    const auto logPath = log.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&files, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const auto spawned = posix_spawn (&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&files);
    if (spawned != 0)
        return stillRunning;

    int status = 0;
    if (! skarnel::test::waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, [] { juce::Thread::sleep (10); }))
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        return stillRunning;
    }
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

// A descriptor that closes itself.
struct Descriptor
{
    explicit Descriptor (int d) : value (d) {}
    ~Descriptor()
    {
        if (value >= 0)
            close (value);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
    int value;
};

// Writes 'bytes' into the FIFO at 'path' once a reader has opened it (or gives up at the
// deadline). A reader that goes away early gets no SIGPIPE into the test: the signal is
// blocked on this thread, and the write fails instead.
void feedFifo (const std::string& path, const juce::MemoryBlock& bytes)
{
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

    // Blocks until a reader opens the FIFO, however long the program takes to start (under
    // emulation on a busy machine, many seconds); releaseFifoWriter ends the wait if the
    // program never opens it.
    const auto fifo = open (path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fifo < 0)
        return;
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t done = 0; done < bytes.getSize();)
    {
        const auto n = write (fifo, data + done, bytes.getSize() - done);
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    close (fifo);
}

// Opens the FIFO for reading and closes it again: a writer still waiting in feedFifo's open
// (the program ended without reading) then gets its reader and ends.
void releaseFifoWriter (const std::string& path)
{
    const auto reader = open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0)
        close (reader);
}

std::vector<float> samplesOf (const juce::File& file)
{
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return {};
    std::vector<float> samples ((size_t) (info.frames * info.channels));
    samples.resize ((size_t) (sf_readf_float (handle, samples.data(), info.frames) * info.channels));
    sf_close (handle);
    return samples;
}

bool writeTone (const juce::File& file, int format, int rate, int frames)
{
    SF_INFO info {};
    info.channels = 2;
    info.samplerate = rate;
    info.format = format;
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
        return false;
    std::vector<float> samples ((size_t) frames * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin (0.02f * (float) i);
    const auto written = sf_writef_float (handle, samples.data(), frames);
    return sf_close (handle) == 0 && written == frames;
}

struct RendererStreams : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File dir = folderName.getFile();
    juce::File log = dir.getSiblingFile (dir.getFileName() + ".log");
    std::string renderer = SKARNEL_RENDER_BINARY;

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override
    {
        dir.deleteRecursively();
        log.deleteFile();
    }
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }
    juce::String printed() const { return log.loadFileAsString(); }
};
} // namespace

TEST_F (RendererStreams, StandardInputThatCannotBeReadIsRefusedAtOnce)
{
    ASSERT_TRUE (writeTone (file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 4800));

    // A terminal nobody types into: the test holds the other end open, so a renderer that
    // reads it would wait for ever.
    const Descriptor terminal (posix_openpt (O_RDWR | O_NOCTTY));
    ASSERT_GE (terminal.value, 0);
    ASSERT_EQ (grantpt (terminal.value), 0);
    ASSERT_EQ (unlockpt (terminal.value), 0);
    const Descriptor terminalInput (open (ptsname (terminal.value), O_RDWR | O_NOCTTY));
    ASSERT_GE (terminalInput.value, 0);
    ASSERT_TRUE (isatty (terminalInput.value));
    const Descriptor nothing (open ("/dev/null", O_RDONLY));
    ASSERT_GE (nothing.value, 0);

    const struct
    {
        const char* what;
        int standardInput;
        std::vector<std::string> files;
        int exitCode;
        const char* message;
    } cases[] = {
        { "closed", closedInput, { "-", path ("out.wav") }, 3, "cannot read standard input" },
        { "a terminal", terminalInput.value, { "-", path ("out.wav") }, 2, "standard input is a terminal: pipe a file into it" },
        { "empty (/dev/null)", nothing.value, { "-", path ("out.wav") }, 3, "cannot read standard input: it is empty" },
        // Standard input closed does not matter when the input is a file.
        { "closed, reading a file", closedInput, { path ("in.wav"), path ("from-file.wav") }, 0, "wrote" },
    };
    for (const auto& c : cases)
    {
        auto args = c.files;
        args.insert (args.begin(), renderer);
        EXPECT_EQ (runWithStandardInput (args, c.standardInput, log), c.exitCode) << "standard input " << c.what << ": " << printed();
        EXPECT_TRUE (printed().contains (c.message)) << "standard input " << c.what << ": " << printed();
    }
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_EQ (samplesOf (file ("from-file.wav")).size(), 4800u * 2);
}

TEST_F (RendererStreams, AFifoOrAShellsPipeIsReadAsTheFileItCarries)
{
    // Formats that libsndfile reads wrongly from a stream: each must render as from its file.
    const struct
    {
        const char* name;
        int format;
    } formats[] = {
        { "apple.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24 },
        { "lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "sony.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16 },
        { "pcm.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "big.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24 },
    };
    const Descriptor nothing (open ("/dev/null", O_RDONLY | O_CLOEXEC));
    for (const auto& f : formats)
    {
        const auto in = file (f.name);
        ASSERT_TRUE (writeTone (in, f.format, 44100, 11025)) << f.name;
        const auto name = juce::String (f.name);
        ASSERT_EQ (runWithStandardInput ({ renderer, in.getFullPathName().toStdString(), path (name + ".ref.wav"), "--bypass" }, nothing.value, log), 0)
            << f.name << ": " << printed();
        const auto reference = samplesOf (file (name + ".ref.wav"));
        ASSERT_EQ (reference.size(), 11025u * 2) << f.name;

        // A named FIFO, fed from here.
        const auto fifo = path (name + ".fifo");
        ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (in.loadFileAsData (bytes));
        std::thread writer ([&] { feedFifo (fifo, bytes); });
        const auto fromFifo = runWithStandardInput ({ renderer, fifo, path (name + ".fifo.wav"), "--bypass" }, nothing.value, log);
        releaseFifoWriter (fifo);
        writer.join();
        EXPECT_EQ (fromFifo, 0) << f.name << " from a FIFO: " << printed();
        EXPECT_FALSE (printed().contains ("warning")) << f.name << " from a FIFO: " << printed();
        EXPECT_TRUE (samplesOf (file (name + ".fifo.wav")) == reference) << f.name << " from a FIFO: " << printed();

        // A shell's process substitution: a /dev/fd/N path to a pipe.
        const auto fromShell = runWithStandardInput ({ "/bin/bash", "-c", "exec \"$0\" <(cat \"$1\") \"$2\" --bypass", renderer,
                                                       in.getFullPathName().toStdString(), path (name + ".shell.wav") },
                                                     nothing.value, log);
        EXPECT_EQ (fromShell, 0) << f.name << " from <(...): " << printed();
        EXPECT_FALSE (printed().contains ("warning")) << f.name << " from <(...): " << printed();
        EXPECT_TRUE (samplesOf (file (name + ".shell.wav")) == reference) << f.name << " from <(...): " << printed();
    }

    // A stream can be read once: not once per preset.
    const auto fifo = path ("bank.fifo");
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    EXPECT_EQ (runWithStandardInput ({ renderer, fifo, "--all-presets", path ("bank") }, nothing.value, log), 2) << printed();
    EXPECT_TRUE (printed().contains ("once per preset")) << printed();
}
