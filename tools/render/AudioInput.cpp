#include "AudioInput.h"
#include "SndfileReason.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace skarnel::render
{
namespace
{
constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

// The line of libsndfile's log in which it noticed a chunk claiming more (or less) than
// the file holds, e.g. "data : 4294967295 (should be 88200)". The audio chunk comes after
// the container's own size in the log, so the last such line is the one about the audio.
juce::String headerComplaintIn (SNDFILE* file)
{
    std::vector<char> log (16384, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);
    juce::String complaint;
    for (const auto& line : juce::StringArray::fromLines (juce::String (log.data())))
        if (line.contains ("(should be"))
            complaint = line.trim();
    return complaint;
}

// Whether libsndfile can read 'descriptor' as it reads a file: a regular file, which can
// seek. A pipe, a named FIFO, a terminal or another character device cannot.
bool isSeekableFile (int descriptor)
{
    struct stat status = {};
    return fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) && lseek (descriptor, 0, SEEK_CUR) >= 0;
}

// An input that is not a seekable file (standard input from a pipe, a named FIFO, a
// shell's "<(...)") is copied to an unnamed temporary file first, so that every format is
// read from it as from a file: libsndfile's own reading of a stream drops or shifts audio
// in some formats (RF64 loses its first frame, CAF and a WAV whose data size is 0 give no
// audio, FLAC loses sync, W64 and AIFF warn of a header that is fine). The copy goes
// through a fixed buffer, so memory stays flat; the disk holds the audio until the render
// ends. Returns a new descriptor that libsndfile may close; 'stream' stays open.
int keptInTemporaryFile (int stream, const juce::String& name)
{
#ifdef _WIN32
    // Removed when closed: Windows cannot remove a file that is open.
    constexpr auto removedWhenClosed = _O_TEMPORARY;
    const juce::String folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
#else
    constexpr auto removedWhenClosed = 0;
    const auto* tmp = std::getenv ("TMPDIR");
    const juce::String folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
#endif
    auto spool = open (folder.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spool < 0)
    {
        auto pattern = (folder + "/skarnel-render-input.XXXXXX").toStdString();
        spool = mkostemp (pattern.data(), O_CLOEXEC | removedWhenClosed);
        if (spool >= 0)
            unlink (pattern.c_str());
    }
    if (spool < 0)
        throw Failure { inputError, "cannot keep " + name + " in " + folder + " while reading it: " + systemReason (errno) };

    std::vector<char> buffer (1 << 20);
    for (;;)
    {
        const auto got = ::read (stream, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            const auto error = errno;
            close (spool);
            throw Failure { inputError, "cannot read " + name + ": " + systemReason (error) };
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;)
        {
            const auto n = ::write (spool, buffer.data() + done, (size_t) (got - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                const auto error = n < 0 ? errno : EIO;
                close (spool);
                throw Failure { inputError, "cannot keep " + name + " in " + folder + " while reading it: " + systemReason (error) };
            }
            done += n;
        }
    }
    lseek (spool, 0, SEEK_SET);
    return spool;
}

// Opens the input at 'path' (the full path, for messages) for libsndfile, as a file it
// can seek: a stream is kept in a temporary file first, and its own descriptor closed.
int openSeekable (const juce::String& path)
{
    const auto descriptor = open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw Failure { inputError, "cannot read " + path + ": " + systemReason (errno) };
    if (isSeekableFile (descriptor))
        return descriptor;
    try
    {
        const auto copy = keptInTemporaryFile (descriptor, path);
        close (descriptor);
        return copy;
    }
    catch (const Failure&)
    {
        close (descriptor);
        throw;
    }
}
} // namespace

//==============================================================================
InputFile::InputFile (const juce::String& path)
{
    int descriptor = -1;
    if (path == "-")
    {
        name = "standard input";
        descriptor = isSeekableFile (STDIN_FILENO) ? STDIN_FILENO : keptInTemporaryFile (STDIN_FILENO, name);
    }
    else
    {
        const auto source = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        name = source.getFullPathName();
        if (source.isDirectory())
            throw Failure { inputError, "cannot read " + name + ": it is a folder, not a file" };
        if (! source.exists())
            throw Failure { inputError, "cannot read " + name + ": no such file" };
        descriptor = openSeekable (name);
    }

    // Nothing at all (an empty file, standard input from /dev/null) is no audio file of any
    // format, which is what libsndfile would call it.
    if (struct stat status = {}; fstat (descriptor, &status) == 0 && status.st_size == 0)
    {
        if (descriptor != STDIN_FILENO)
            close (descriptor);
        throw Failure { inputError, "cannot read " + name + ": it is empty" };
    }

    // A header that claims less audio than the file holds is read as if it said the truth.
    if (auto repair = findShortHeader (descriptor))
    {
        repairNote = "the " + repair->container + " header claims " + juce::String (repair->claimedBytes / repair->bytesPerFrame)
            + " frames, but its audio runs on to the end of the file";
        ownedDescriptor = descriptor == STDIN_FILENO ? -1 : descriptor;
        repaired = std::make_unique<RepairedFile> (descriptor, std::move (*repair));
        file = repaired->open (info);
    }
    else
    {
        file = sf_open_fd (descriptor, SFM_READ, &info, descriptor == STDIN_FILENO ? SF_FALSE : SF_TRUE);
    }

    if (file == nullptr)
        throw Failure { inputError, "cannot read " + name + ": " + sndfileReason (nullptr) };

    const auto fail = [this] (const juce::String& message) {
        sf_close (file);
        file = nullptr;
        throw Failure { inputError, message };
    };
    if (info.channels != 1 && info.channels != 2)
        fail (name + " has " + juce::String (info.channels) + " channels; only mono (1) and stereo (2) can be rendered");
    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        fail (name + " has a sample rate of " + juce::String (info.samplerate) + " Hz; "
              + juce::String ((int) lowestSampleRate) + " to " + juce::String ((int) highestSampleRate) + " Hz can be rendered");
    if (info.frames == 0)
        fail (name + " holds no audio (0 samples)");

    headerComplaint = headerComplaintIn (file);
}

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close (file);
    if (ownedDescriptor >= 0)
        close (ownedDescriptor);
}

Metadata InputFile::metadata() const
{
    Metadata result;
    for (const auto& field : textFields)
        if (const auto* text = sf_get_string (file, field.id); text != nullptr && *text != '\0')
            result.strings.emplace_back (field.id, juce::String::fromUTF8 (text));
    SF_BROADCAST_INFO broadcast {};
    if (sf_command (file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) == SF_TRUE)
        result.broadcast = broadcast;
    return result;
}

std::optional<juce::int64> InputFile::expectedFrames() const
{
    if (info.frames <= 0 || info.frames >= SF_COUNT_MAX / 2)
        return std::nullopt;
    return (juce::int64) info.frames;
}

int InputFile::read (float* interleaved, int frames)
{
    int done = 0;
    while (done < frames && ! ended)
    {
        const auto got = (int) sf_readf_float (file, interleaved + (size_t) done * (size_t) info.channels, frames - done);
        if (sf_error (file) != SF_ERR_NO_ERROR)
        {
            // A FLAC stream that breaks off (a copy cut short, a recording that stopped)
            // renders what it holds up to the break, and says so.
            if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC)
                throw Failure { inputError, "reading " + name + " failed: " + sndfileReason (file) };
            breakNote = "the FLAC stream breaks off (libsndfile: \"" + sndfileReason (file) + "\")";
            ended = true;
        }
        if (got == 0)
            ended = true;
        done += got;
    }
    framesDelivered += done;
    return done;
}

juce::String InputFile::formatDescription() const
{
    SF_FORMAT_INFO major { info.format & SF_FORMAT_TYPEMASK, nullptr, nullptr };
    SF_FORMAT_INFO minor { info.format & SF_FORMAT_SUBMASK, nullptr, nullptr };
    sf_command (nullptr, SFC_GET_FORMAT_INFO, &major, sizeof (major));
    sf_command (nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof (minor));
    return juce::String (major.name != nullptr ? major.name : "?") + ", " + (minor.name != nullptr ? minor.name : "?");
}

juce::String InputFile::lengthWarning() const
{
    const auto held = juce::String (framesDelivered) + " frames";
    if (repairNote.isNotEmpty())
        return name + ": " + repairNote + "; rendered the " + held + " it holds";
    if (breakNote.isNotEmpty())
        return name + ": " + breakNote + "; rendered the " + held + " before the break";
    if (headerComplaint.isNotEmpty())
        return name + ": the header's length disagrees with the file (libsndfile: \"" + headerComplaint + "\"); rendered the " + held + " it holds";
    if (const auto expected = expectedFrames(); expected && *expected != framesDelivered)
        return name + ": the header promised " + juce::String (*expected) + " frames but the file held " + held + "; rendered those";
    return {};
}
} // namespace skarnel::render
