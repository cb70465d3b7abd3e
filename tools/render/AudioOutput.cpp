#include "AudioOutput.h"
#include "SndfileReason.h"
#include "TemporaryFiles.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace skarnel::render
{
namespace
{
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
} // namespace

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
    {
        if (major == SF_FORMAT_FLAC && format.floatingPoint)
            throw Failure { usageError, "cannot write " + format.description + ": FLAC holds 16 or 24 bits (--bits 16 or 24, or a .wav, .aif or .aiff output)" };
        throw Failure { usageError, "cannot write " + format.description + " at " + juce::String ((int) sampleRate) + " Hz" };
    }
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
