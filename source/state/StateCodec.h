#pragma once

#include "state/ParameterTable.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <memory>
#include <optional>

// The saved-state block: an 8-byte header (a magic number and the length of the text,
// both little-endian) followed by one line of UTF-8 XML and a zero byte. The document's
// root is "VorrikState" with a "currentPreset" attribute and one "PARAM" child per
// parameter ("id", plain "value"). Saved projects hold these blocks: the format is fixed.
namespace skarnel::statecodec
{
extern const juce::Identifier stateType;             // "VorrikState": never change it
extern const juce::Identifier currentPresetProperty; // "currentPreset"
extern const juce::Identifier paramType;             // "PARAM"
extern const juce::Identifier paramIdProperty;       // "id"
extern const juce::Identifier paramValueProperty;    // "value"

// Writes the parameter tree and the preset index as a block. A value that is not a
// finite number is written as the parameter's entry in 'fallback' instead (the XML
// writer could not represent it, and it is no setting to keep).
void encode (juce::ValueTree parameterTree, int currentPreset, const ParameterValues& fallback,
             juce::MemoryBlock& destination);

// The document in a block, or nullptr for a block to ignore: damaged, not ours, or text
// that is not well-formed UTF-8 XML.
std::unique_ptr<juce::XmlElement> readDocument (const void* data, int sizeInBytes);

struct DecodedState
{
    juce::ValueTree parameterTree; // ready for the parameter state to adopt
    int currentPreset = 0;
};

// Reads a block into a parameter tree that names every parameter with a finite value:
// a parameter the document leaves out, or gives a value that is not a number, gets its
// entry in 'current', so nothing is lost or reset. The preset index is clamped to
// [0, numPresets - 1]. Returns nothing for a block to ignore.
std::optional<DecodedState> decode (const void* data, int sizeInBytes, const ParameterValues& current, int numPresets);
} // namespace skarnel::statecodec
