#include "HeaderRepair.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace skarnel::render
{
namespace
{
std::vector<unsigned char> readAt (int descriptor, juce::int64 offset, size_t count)
{
    std::vector<unsigned char> bytes (count);
    const auto got = pread (descriptor, bytes.data(), count, (off_t) offset);
    bytes.resize (got > 0 ? (size_t) got : 0);
    return bytes;
}

juce::uint64 littleEndian (const unsigned char* p, int bytes)
{
    juce::uint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

juce::uint64 bigEndian (const unsigned char* p, int bytes)
{
    juce::uint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

std::vector<unsigned char> asLittleEndian (juce::uint64 value, int bytes)
{
    std::vector<unsigned char> out ((size_t) bytes);
    for (int i = 0; i < bytes; ++i)
        out[(size_t) i] = (unsigned char) (value >> (8 * i));
    return out;
}

std::vector<unsigned char> asBigEndian (juce::uint64 value, int bytes)
{
    std::vector<unsigned char> out ((size_t) bytes);
    for (int i = 0; i < bytes; ++i)
        out[(size_t) (bytes - 1 - i)] = (unsigned char) (value >> (8 * i));
    return out;
}

bool isIdentifier (const unsigned char* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return false;
    return true;
}

// Whether a chunk header (an identifier and a size that fits in the file) stands at 'at':
// then the audio's claimed end is where it really ends.
bool chunkFollows (int descriptor, juce::int64 at, juce::int64 fileSize, int headerBytes, bool bigEndianSizes)
{
    if (at + headerBytes > fileSize)
        return false;
    const auto header = readAt (descriptor, at, (size_t) headerBytes);
    if ((int) header.size() < headerBytes || ! isIdentifier (header.data()))
        return false;
    const auto sizeOffset = headerBytes == 24 ? 16 : 4;
    const auto sizeBytes = headerBytes == 24 ? 8 : 4;
    const auto size = (juce::int64) (bigEndianSizes ? bigEndian (header.data() + sizeOffset, sizeBytes)
                                                    : littleEndian (header.data() + sizeOffset, sizeBytes));
    return size >= 0 && at + (headerBytes == 24 ? 0 : headerBytes) + size <= fileSize;
}

// The audio that really follows 'dataStart': whole frames up to the end of the file.
juce::int64 heldBytes (juce::int64 dataStart, juce::int64 fileSize, juce::int64 bytesPerFrame)
{
    return (fileSize - dataStart) / bytesPerFrame * bytesPerFrame;
}

struct Chunk
{
    char id[4];
    juce::int64 position, body, size;
    bool is (const char* identifier) const { return std::memcmp (id, identifier, 4) == 0; }
};

// The chunks of a file with 8-byte chunk headers (RIFF, AIFF), from offset 12 on, sizes in
// the given byte order and padded to an even length, up to the first chunk named 'audio':
// its claimed size may be wrong, so nothing after it is read. The list is empty if the
// audio chunk is not found.
std::vector<Chunk> chunksUpToAudio (int descriptor, juce::int64 fileSize, bool bigEndianSizes, const char* audio)
{
    std::vector<Chunk> chunks;
    for (juce::int64 position = 12; position + 8 <= fileSize;)
    {
        const auto header = readAt (descriptor, position, 8);
        if (header.size() < 8)
            break;
        Chunk chunk { {}, position, position + 8, (juce::int64) (bigEndianSizes ? bigEndian (header.data() + 4, 4) : littleEndian (header.data() + 4, 4)) };
        std::memcpy (chunk.id, header.data(), 4);
        chunks.push_back (chunk);
        if (chunk.is (audio))
            return chunks;
        position = chunk.body + chunk.size + (chunk.size & 1);
    }
    return {};
}

std::optional<HeaderRepair> riffOrRf64 (int descriptor, juce::int64 fileSize, bool rf64)
{
    juce::int64 bytesPerFrame = 0, ds64Body = -1;
    for (const auto& chunk : chunksUpToAudio (descriptor, fileSize, false, "data"))
    {
        const auto position = chunk.position, body = chunk.body, size = chunk.size;
        if (chunk.is ("ds64"))
            ds64Body = body;
        else if (chunk.is ("fmt "))
        {
            const auto fmt = readAt (descriptor, body, 14);
            bytesPerFrame = fmt.size() == 14 ? (juce::int64) littleEndian (fmt.data() + 12, 2) : 0;
        }
        else if (chunk.is ("data"))
        {
            if (bytesPerFrame <= 0 || (rf64 && ds64Body < 0))
                return std::nullopt;
            auto claimed = size;
            if (rf64 && size == 0xffffffffLL)
                claimed = (juce::int64) littleEndian (readAt (descriptor, ds64Body + 8, 8).data(), 8);
            const auto held = heldBytes (body, fileSize, bytesPerFrame);
            if (held <= claimed || chunkFollows (descriptor, body + claimed + (claimed & 1), fileSize, 8, false))
                return std::nullopt;

            if (rf64)
                return HeaderRepair { { { ds64Body, asLittleEndian ((juce::uint64) (body + held - 8), 8) },
                                        { ds64Body + 8, asLittleEndian ((juce::uint64) held, 8) },
                                        { position + 4, asLittleEndian (0xffffffffULL, 4) } },
                                      claimed,
                                      held,
                                      bytesPerFrame,
                                      "RF64" };
            if (body + held - 8 > 0xffffffffLL)
                return std::nullopt;
            return HeaderRepair { { { 4, asLittleEndian ((juce::uint64) (body + held - 8), 4) },
                                    { position + 4, asLittleEndian ((juce::uint64) held, 4) } },
                                  claimed,
                                  held,
                                  bytesPerFrame,
                                  "WAV" };
        }
    }
    return std::nullopt;
}

std::optional<HeaderRepair> wave64 (int descriptor, juce::int64 fileSize)
{
    juce::int64 position = 40, bytesPerFrame = 0;
    while (position + 24 <= fileSize)
    {
        const auto header = readAt (descriptor, position, 24);
        if (header.size() < 24)
            return std::nullopt;
        const auto size = (juce::int64) littleEndian (header.data() + 16, 8); // with the header
        if (size < 24)
            return std::nullopt;
        const auto body = position + 24;
        if (std::memcmp (header.data(), "fmt ", 4) == 0)
        {
            const auto fmt = readAt (descriptor, body, 14);
            bytesPerFrame = fmt.size() == 14 ? (juce::int64) littleEndian (fmt.data() + 12, 2) : 0;
        }
        else if (std::memcmp (header.data(), "data", 4) == 0)
        {
            if (bytesPerFrame <= 0)
                return std::nullopt;
            const auto claimed = size - 24;
            const auto held = heldBytes (body, fileSize, bytesPerFrame);
            if (held <= claimed || chunkFollows (descriptor, (body + claimed + 7) / 8 * 8, fileSize, 24, false))
                return std::nullopt;
            return HeaderRepair { { { 16, asLittleEndian ((juce::uint64) (body + held), 8) },
                                    { position + 16, asLittleEndian ((juce::uint64) (held + 24), 8) } },
                                  claimed,
                                  held,
                                  bytesPerFrame,
                                  "W64" };
        }
        position += (size + 7) / 8 * 8;
    }
    return std::nullopt;
}

std::optional<HeaderRepair> aiff (int descriptor, juce::int64 fileSize, bool aifc)
{
    juce::int64 bytesPerFrame = 0, framesField = -1;
    for (const auto& chunk : chunksUpToAudio (descriptor, fileSize, true, "SSND"))
    {
        const auto position = chunk.position, body = chunk.body, size = chunk.size;
        if (chunk.is ("COMM"))
        {
            const auto comm = readAt (descriptor, body, 22);
            if (comm.size() < 8)
                return std::nullopt;
            if (aifc)
            {
                // Only uncompressed sample formats have a fixed number of bytes per frame.
                if (comm.size() < 22)
                    return std::nullopt;
                const juce::String type (reinterpret_cast<const char*> (comm.data() + 18), 4);
                if (! juce::StringArray { "NONE", "sowt", "fl32", "FL32", "fl64", "FL64", "in24", "in32" }.contains (type))
                    return std::nullopt;
            }
            const auto channels = (juce::int64) bigEndian (comm.data(), 2);
            const auto bits = (juce::int64) bigEndian (comm.data() + 6, 2);
            bytesPerFrame = channels * ((bits + 7) / 8);
            framesField = body + 2;
        }
        else if (chunk.is ("SSND"))
        {
            if (bytesPerFrame <= 0)
                return std::nullopt;
            const auto offsets = readAt (descriptor, body, 8);
            if (offsets.size() < 8)
                return std::nullopt;
            const auto offset = (juce::int64) bigEndian (offsets.data(), 4);
            const auto dataStart = body + 8 + offset;
            const auto claimed = std::max<juce::int64> (0, size - 8 - offset);
            const auto held = heldBytes (dataStart, fileSize, bytesPerFrame);
            if (held <= claimed || chunkFollows (descriptor, body + size + (size & 1), fileSize, 8, true))
                return std::nullopt;
            if (dataStart + held - 8 > 0xffffffffLL)
                return std::nullopt;
            return HeaderRepair { { { 4, asBigEndian ((juce::uint64) (dataStart + held - 8), 4) },
                                    { position + 4, asBigEndian ((juce::uint64) (held + 8 + offset), 4) },
                                    { framesField, asBigEndian ((juce::uint64) (held / bytesPerFrame), 4) } },
                                  claimed,
                                  held,
                                  bytesPerFrame,
                                  aifc ? "AIFF-C" : "AIFF" };
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<HeaderRepair> findShortHeader (int descriptor)
{
    struct stat status = {};
    if (fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        return std::nullopt;
    const auto fileSize = (juce::int64) status.st_size;
    const auto start = readAt (descriptor, 0, 16);
    if (start.size() < 16)
        return std::nullopt;
    const auto is = [&] (const char* text, int at) { return std::memcmp (start.data() + at, text, 4) == 0; };
    if (is ("RIFF", 0) && is ("WAVE", 8))
        return riffOrRf64 (descriptor, fileSize, false);
    if (is ("RF64", 0) && is ("WAVE", 8))
        return riffOrRf64 (descriptor, fileSize, true);
    if (is ("riff", 0) && (start[4] == 0x2e && start[5] == 0x91))
        return wave64 (descriptor, fileSize);
    if (is ("FORM", 0) && (is ("AIFF", 8) || is ("AIFC", 8)))
        return aiff (descriptor, fileSize, is ("AIFC", 8));
    return std::nullopt;
}

//==============================================================================
RepairedFile::RepairedFile (int fileDescriptor, HeaderRepair headerRepair)
    : descriptor (fileDescriptor), repair (std::move (headerRepair))
{
    struct stat status = {};
    if (fstat (descriptor, &status) == 0)
        size = (juce::int64) status.st_size;
    io.get_filelen = length;
    io.seek = seek;
    io.read = read;
    io.write = write;
    io.tell = tell;
}

SNDFILE* RepairedFile::open (SF_INFO& info)
{
    position = 0;
    return sf_open_virtual (&io, SFM_READ, &info, this);
}

sf_count_t RepairedFile::length (void* self)
{
    return static_cast<RepairedFile*> (self)->size;
}

sf_count_t RepairedFile::seek (sf_count_t offset, int whence, void* self)
{
    auto& file = *static_cast<RepairedFile*> (self);
    const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position
                                                                  : file.size;
    file.position = juce::jlimit ((juce::int64) 0, file.size, base + offset);
    return file.position;
}

sf_count_t RepairedFile::read (void* buffer, sf_count_t count, void* self)
{
    auto& file = *static_cast<RepairedFile*> (self);
    const auto got = pread (file.descriptor, buffer, (size_t) count, (off_t) file.position);
    if (got <= 0)
        return 0;
    // The repaired size fields in place of the header's.
    for (const auto& patch : file.repair.patches)
        for (size_t i = 0; i < patch.bytes.size(); ++i)
        {
            const auto at = patch.offset + (juce::int64) i - file.position;
            if (at >= 0 && at < got)
                static_cast<unsigned char*> (buffer)[at] = patch.bytes[i];
        }
    file.position += got;
    return got;
}

sf_count_t RepairedFile::tell (void* self)
{
    return static_cast<RepairedFile*> (self)->position;
}
} // namespace skarnel::render
