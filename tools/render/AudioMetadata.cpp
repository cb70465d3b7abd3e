#include "AudioMetadata.h"

namespace skarnel::render
{
namespace
{
const TextField* findField (int id)
{
    for (const auto& field : textFields)
        if (field.id == id)
            return &field;
    return nullptr;
}
} // namespace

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
} // namespace skarnel::render
