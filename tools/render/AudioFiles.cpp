#include "AudioFiles.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace skarnel::render
{
namespace
{
constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

// libsndfile's messages end with a full stop and sometimes start with "System error : ".
juce::String sndfileReason (SNDFILE* file)
{
    auto reason = juce::String (sf_strerror (file)).trim();
    if (reason.startsWith ("System error : "))
        reason = reason.fromFirstOccurrenceOf (" : ", false, false);
    return reason.trimCharactersAtEnd (".").toLowerCase();
}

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

// Flushes a finished temporary file to the disk and closes it: 0, or the system's error.
int syncAndClose (int descriptor) noexcept
{
    const auto synced = fsync (descriptor) == 0 ? 0 : errno;
    const auto closed = close (descriptor) == 0 ? 0 : errno;
    return synced != 0 ? synced : closed;
}

// Why a finished file could not take the target's name.
juce::String movingReason (int error)
{
    if (error == EEXIST)
        return "a file of that name appeared while rendering; it is left as it was (use --force to replace it)";
    return systemReason (error);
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
    const auto* tmp = std::getenv ("TMPDIR");
    const juce::String folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    auto spool = open (folder.toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spool < 0)
    {
        auto pattern = (folder + "/skarnel-render-input.XXXXXX").toStdString();
        spool = mkostemp (pattern.data(), O_CLOEXEC);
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

namespace
{
// The text fields libsndfile reads and writes, with the names a warning uses, and which
// of them it really writes into each output container. sf_set_string() accepts every
// field for every one of them, and the header is written without those it has no place
// for: found by writing each field and reading the file back (libsndfile 1.2.0).
struct TextField
{
    int id;
    const char* name;
    bool inWav, inAiff, inFlac;
};
constexpr TextField textFields[] = {
    { SF_STR_TITLE, "title", true, true, true },
    { SF_STR_ARTIST, "artist", true, true, true },
    { SF_STR_COMMENT, "comment", true, true, true },
    { SF_STR_COPYRIGHT, "copyright", true, true, true },
    { SF_STR_SOFTWARE, "software", true, true, true },
    { SF_STR_DATE, "date", true, false, true },
    { SF_STR_ALBUM, "album", true, false, true },
    { SF_STR_LICENSE, "license", false, false, true },
    { SF_STR_TRACKNUMBER, "track number", true, false, true },
    { SF_STR_GENRE, "genre", true, false, true },
};

const TextField* findField (int id)
{
    for (const auto& field : textFields)
        if (field.id == id)
            return &field;
    return nullptr;
}

// Whether a file of 'sndfileFormat' (major format and subtype) keeps the text field 'id'.
bool keepsField (int sndfileFormat, int id)
{
    const auto* field = findField (id);
    if (field == nullptr)
        return false;
    switch (sndfileFormat & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_RF64: return field->inWav;
        case SF_FORMAT_AIFF: return field->inAiff;
        case SF_FORMAT_FLAC: return field->inFlac;
        default: return false;
    }
}

juce::String fieldName (int id)
{
    const auto* field = findField (id);
    return field != nullptr ? field->name : "text";
}
} // namespace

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

//==============================================================================
juce::String writableExtensions()
{
    return ".wav, .aif, .aiff or .flac";
}

juce::String lowerCaseExtension (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const auto dot = path.find_last_of ('.');
    const auto slash = path.find_last_of ('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    auto extension = path.substr (dot);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return juce::String::fromUTF8 (extension.c_str());
}

OutputFormat chooseOutputFormat (const juce::File& target, int bits, bool dither, int channels, double sampleRate)
{
    const auto extension = lowerCaseExtension (target);
    OutputFormat format;
    juce::String container;
    int major = 0, defaultBits = 24;
    if (extension == ".wav")
    {
        // RF64 only when the data outgrows a plain WAV's 4 GB; smaller files stay plain WAV.
        major = SF_FORMAT_RF64, container = "WAV", defaultBits = 32;
    }
    else if (extension == ".aif" || extension == ".aiff")
        major = SF_FORMAT_AIFF, container = "AIFF";
    else if (extension == ".flac")
        major = SF_FORMAT_FLAC, container = "FLAC";
    else
        throw Failure { usageError, "output " + target.getFileName() + " must end in " + writableExtensions() };

    format.bits = bits != 0 ? bits : defaultBits;
    format.floatingPoint = format.bits == 32;
    const auto subtype = format.bits == 16 ? SF_FORMAT_PCM_16 : format.bits == 24 ? SF_FORMAT_PCM_24
                                                                                  : SF_FORMAT_FLOAT;
    format.sndfileFormat = major | subtype;
    format.description = juce::String (format.bits) + "-bit " + (format.floatingPoint ? "float " : "") + container;
    format.dither = dither && format.bits == 16;
    if (format.dither)
        format.description << ", TPDF dither";

    SF_INFO check {};
    check.samplerate = (int) sampleRate;
    check.channels = channels;
    check.format = format.sndfileFormat;
    if (! sf_format_check (&check))
        throw Failure { usageError, "cannot write " + format.description + (major == SF_FORMAT_FLAC ? " (FLAC holds 16 or 24 bits)" : "") + " at " + juce::String ((int) sampleRate) + " Hz" };
    return format;
}

//==============================================================================
OutputFile::OutputFile (const juce::File& destination, const OutputFormat& outputFormat, int channels, double sampleRate,
                        bool replace)
    : target (destination), format (outputFormat), numChannels (channels), replaceExisting (replace),
      quantise (outputFormat.floatingPoint ? 24 : outputFormat.bits, outputFormat.dither),
      temporary (std::make_unique<TemporaryFile> (destination))
{
    descriptor = temporary->descriptor();

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = channels;
    info.format = format.sndfileFormat;
    file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        fail ("cannot write " + target.getFullPathName(), sndfileReason (nullptr));
    if ((format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

OutputFile::~OutputFile()
{
    if (! committed)
        discard();
}

void OutputFile::discard() noexcept
{
    if (file != nullptr)
        sf_close (file);
    file = nullptr;
    descriptor = -1;
    if (temporary != nullptr)
        temporary->discard();
}

void OutputFile::fail (const juce::String& what, const juce::String& reason)
{
    discard();
    throw Failure { outputError, what + ": " + reason };
}

juce::StringArray OutputFile::carryOver (const Metadata& metadata)
{
    juce::StringArray lost;
    if (metadata.broadcast)
    {
        auto broadcast = *metadata.broadcast;
        if (sf_command (file, SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) != SF_TRUE)
            lost.add ("broadcast description (bext, with its time reference)");
    }
    for (const auto& [field, text] : metadata.strings)
        if (! keepsField (format.sndfileFormat, field) || sf_set_string (file, field, text.toRawUTF8()) != 0)
            lost.add (fieldName (field));
    return lost;
}

void OutputFile::write (const float* interleaved, int frames)
{
    sf_count_t written = 0;
    if (format.floatingPoint)
    {
        written = sf_writef_float (file, interleaved, frames);
    }
    else
    {
        integers.resize ((size_t) frames * (size_t) numChannels);
        for (size_t i = 0; i < integers.size(); ++i)
            integers[i] = quantise (interleaved[i]);
        written = sf_writef_int (file, integers.data(), frames);
    }
    if (written != frames)
        fail ("cannot write " + target.getFullPathName(), sndfileReason (file));
}

void OutputFile::commit()
{
    const auto what = "cannot finish " + target.getFullPathName();

    // Rewrites the header with the final length and flushes to the disk; a failure of
    // either shows here, while the file is still open.
    sf_write_sync (file);
    if (sf_error (file) != SF_ERR_NO_ERROR)
        fail (what, sndfileReason (file));
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));
    const auto framesWritten = info.frames;

    const auto closeError = sf_close (file);
    file = nullptr;
    if (closeError != SF_ERR_NO_ERROR)
        fail (what, juce::String (sf_error_number (closeError)).toLowerCase());
    const auto closed = syncAndClose (descriptor);
    descriptor = -1;
    temporary->forgetDescriptor();
    if (closed != 0)
        fail (what, systemReason (closed));

    // Read the finished file back: it must hold every frame that was written.
    SF_INFO reread {};
    if (auto* check = sf_open (temporary->path().toRawUTF8(), SFM_READ, &reread))
    {
        sf_close (check);
        if (reread.frames != framesWritten)
            fail (what, "the file holds " + juce::String ((juce::int64) reread.frames) + " frames of the " + juce::String ((juce::int64) framesWritten) + " written");
    }
    else
    {
        fail (what, "the finished file cannot be read back (" + sndfileReason (nullptr) + ")");
    }

    if (const auto error = temporary->moveIntoPlace (replaceExisting); error != 0)
        fail ("cannot move the finished file to " + target.getFullPathName(), movingReason (error));
    committed = true;
}

//==============================================================================
void writeFileSafely (TemporaryFile& temporary, const juce::MemoryBlock& bytes, bool replaceExisting)
{
    const auto& target = temporary.destination();
    const auto descriptor = temporary.descriptor();
    const auto fail = [&] (const juce::String& what, const juce::String& reason) {
        throw Failure { outputError, what + target.getFullPathName() + ": " + reason };
    };

    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t done = 0; done < bytes.getSize();)
    {
        const auto n = ::write (descriptor, data + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail ("cannot write ", systemReason (n < 0 ? errno : EIO));
        done += (size_t) n;
    }
    temporary.forgetDescriptor();
    if (const auto error = syncAndClose (descriptor); error != 0)
        fail ("cannot write ", systemReason (error));
    if (const auto error = temporary.moveIntoPlace (replaceExisting); error != 0)
        fail ("cannot move the finished file to ", movingReason (error));
}
} // namespace skarnel::render
