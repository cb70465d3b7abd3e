// The saved-state codec on its own: bytes in, a validated parameter tree out, and back.
#include "state/StateCodec.h"

#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace skarnel;

namespace
{
// The codec is told how many presets there are; it clamps the stored index to them.
constexpr int numPresetsForCodecTests = 22;

// A block around raw bytes of text, as a host would hand it back.
juce::MemoryBlock blockOf (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size());
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    out.flush();
    return block;
}

ParameterValues someValues()
{
    ParameterValues v;
    v.tubeAmount = 0.25f;
    v.masterVolume = -3.0f;
    return v;
}

float valueIn (const juce::ValueTree& tree, const juce::String& id)
{
    return (float) tree.getChildWithProperty (statecodec::paramIdProperty, id).getProperty (statecodec::paramValueProperty);
}
} // namespace

TEST (StateCodec, EncodeWritesTheFixedFormatAndDecodesBack)
{
    juce::ValueTree tree (statecodec::stateType);
    for (const auto& row : parameterTable())
    {
        juce::ValueTree child (statecodec::paramType);
        child.setProperty (statecodec::paramIdProperty, row.id, nullptr);
        child.setProperty (statecodec::paramValueProperty, row.defaultValue, nullptr);
        tree.appendChild (child, nullptr);
    }
    tree.getChild (0).setProperty (statecodec::paramValueProperty, std::numeric_limits<double>::quiet_NaN(), nullptr);

    juce::MemoryBlock block;
    statecodec::encode (tree, 7, someValues(), block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VorrikState currentPreset=\"7\">")) << text;
    EXPECT_FALSE (text.containsIgnoreCase ("nan"));

    const auto decoded = statecodec::decode (block.getData(), (int) block.getSize(), ParameterValues {}, numPresetsForCodecTests);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->currentPreset, 7);
    // The NaN was written as the fallback for that parameter.
    const auto& firstId = tree.getChild (0).getProperty (statecodec::paramIdProperty).toString();
    EXPECT_EQ (valueIn (decoded->parameterTree, firstId), someValues()[findParameter (firstId)->index]);
}

TEST (StateCodec, MissingOrNonNumericValuesTakeTheCurrentOnesAndTheIndexIsClamped)
{
    const auto block = blockOf ("<VorrikState currentPreset=\"99999999999\">"
                                "<PARAM id=\"dryWet\" value=\"0.5\"/><PARAM id=\"tubeAmount\" value=\"nan\"/>"
                                // An exponent past an int's range reads as infinite (not wrapped).
                                "<PARAM id=\"masterVolume\" value=\"1e2147483648\"/></VorrikState>");
    const auto decoded = statecodec::decode (block.getData(), (int) block.getSize(), someValues(), numPresetsForCodecTests);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->currentPreset, numPresetsForCodecTests - 1);
    EXPECT_EQ (valueIn (decoded->parameterTree, "dryWet"), 0.5f);
    EXPECT_EQ (valueIn (decoded->parameterTree, "tubeAmount"), 0.25f);
    EXPECT_EQ (valueIn (decoded->parameterTree, "masterVolume"), -3.0f);
    for (const auto& row : parameterTable())
        EXPECT_TRUE (decoded->parameterTree.getChildWithProperty (statecodec::paramIdProperty, row.id).isValid()) << row.id;

    for (const auto* index : { "-3", "banana" })
    {
        const auto other = blockOf (std::string ("<vorrikstate currentPreset=\"") + index + "\"/>");
        const auto result = statecodec::decode (other.getData(), (int) other.getSize(), someValues(), numPresetsForCodecTests);
        ASSERT_TRUE (result.has_value()) << index;
        EXPECT_EQ (result->currentPreset, 0) << index;
    }
}

TEST (StateCodec, BlocksToIgnoreAreRefused)
{
    const juce::MemoryBlock tooShort ("\x56\x43\x32\x21\x01\x00\x00\x00", 8);
    auto wrongMagic = blockOf ("<VorrikState/>");
    static_cast<char*> (wrongMagic.getData())[0] = 'x';
    const char brokenUtf8[] = "<VorrikState a=\"\xC3\"/>";
    // Over-long forms, a surrogate and a code point past U+10FFFF: JUCE's parser and
    // writer disagree on these, so a state holding one would not read back once saved.
    const char overlongInName[] = "<VorrikState><P\xC0\xAD/></VorrikState>";
    const char overlongThreeBytes[] = "<VorrikState a=\"\xE0\x80\xAF\"/>";
    const char surrogate[] = "<VorrikState a=\"\xED\xA0\x80\"/>";
    const char pastUnicode[] = "<VorrikState a=\"\xF4\x90\x80\x80\"/>";
    const juce::MemoryBlock cases[] = {
        tooShort,
        wrongMagic,
        blockOf ("<OtherState/>"),
        blockOf ("not xml at all"),
        blockOf ("<VorrikState><PARAM id=\"dryWet\""),
        blockOf (brokenUtf8),
        blockOf (overlongInName),
        blockOf (overlongThreeBytes),
        blockOf (surrogate),
        blockOf (pastUnicode),
        blockOf ("<VorrikState><?pi x?>text</VorrikState>"),
        // An attribute given twice: restored as the first, it would be saved as the last.
        blockOf ("<VorrikState currentPreset=\"21\" currentPreset=\"-21\"/>"),
        blockOf ("<VorrikState><PARAM id=\"tubeAmount\" id=\"mechAmount\" value=\"0.5\"/></VorrikState>"),
    };
    for (const auto& block : cases)
        EXPECT_FALSE (statecodec::decode (block.getData(), (int) block.getSize(), someValues(), numPresetsForCodecTests).has_value())
            << juce::String::fromUTF8 ((const char*) block.getData() + 8, juce::jmax (0, (int) block.getSize() - 8));
    EXPECT_FALSE (statecodec::decode (nullptr, 100, someValues(), numPresetsForCodecTests).has_value());
}

TEST (StateCodec, WellFormedMultiByteTextReadsAndWritesBack)
{
    // Two-, three- and four-byte characters, at the edges of what shortest-form UTF-8 allows.
    const std::string note = "caf\xC3\xA9 \xE0\xA0\x80 \xEF\xBF\xBD \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF";
    const auto block = blockOf ("<VorrikState currentPreset=\"2\" note=\"" + note + "\"/>");
    const auto decoded = statecodec::decode (block.getData(), (int) block.getSize(), someValues(), numPresetsForCodecTests);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->parameterTree.getProperty ("note").toString(), juce::String::fromUTF8 (note.data(), (int) note.size()));

    juce::MemoryBlock written;
    statecodec::encode (decoded->parameterTree, decoded->currentPreset, someValues(), written);
    const auto again = statecodec::decode (written.getData(), (int) written.getSize(), someValues(), numPresetsForCodecTests);
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (again->currentPreset, 2);
    EXPECT_EQ (again->parameterTree.getProperty ("note"), decoded->parameterTree.getProperty ("note"));
}

// The state block carries no version number: the block as this version writes it is the
// first format (see "The saved state's format" in docs/ARCHITECTURE.md). Below, a block
// saved by this version, byte for byte, with every parameter off its default: every later
// version must restore it, as saved projects hold such blocks.
namespace
{
const std::string firstFormatBlock =
    R"(<?xml version="1.0" encoding="UTF-8"?> <VorrikState currentPreset="5">)"
    R"(<PARAM id="compAmount" value="0.125"/>)"
    R"(<PARAM id="compEnable" value="0.0"/>)"
    R"(<PARAM id="distEnable" value="0.0"/>)"
    R"(<PARAM id="dryWet" value="0.625"/>)"
    R"(<PARAM id="filterCutoff" value="1234.5"/>)"
    R"(<PARAM id="filterEnable" value="1.0"/>)"
    R"(<PARAM id="filterReso" value="0.75"/>)"
    R"(<PARAM id="masterVolume" value="-6.5"/>)"
    R"(<PARAM id="mechAmount" value="0.5"/>)"
    R"(<PARAM id="phatMode" value="1.0"/>)"
    R"(<PARAM id="tubeAmount" value="0.375"/>)"
    R"(</VorrikState>)";

// What the block above holds, per parameter.
ParameterValues firstFormatValues()
{
    ParameterValues v;
    v.tubeAmount = 0.375f;
    v.mechAmount = 0.5f;
    v.distEnable = 0.0f;
    v.filterCutoff = 1234.5f;
    v.filterReso = 0.75f;
    v.filterEnable = 1.0f;
    v.compAmount = 0.125f;
    v.phatMode = 1.0f;
    v.compEnable = 0.0f;
    v.masterVolume = -6.5f;
    v.dryWet = 0.625f;
    return v;
}
constexpr int firstFormatPreset = 5;

void expectFirstFormatValues (const std::optional<statecodec::DecodedState>& decoded)
{
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->currentPreset, firstFormatPreset);
    const auto expected = firstFormatValues();
    for (const auto& row : parameterTable())
        EXPECT_EQ (valueIn (decoded->parameterTree, row.id), expected[row.index]) << row.id;
}
} // namespace

TEST (StateCodec, TheStoredFirstFormatBlockIsWhatThisVersionWrites)
{
    // While this version's format stands, writing the same values gives the same bytes;
    // a later format keeps the stored block for the test after this one.
    // The plug-in's parameter tree holds the parameters in identifier order.
    std::vector<const ParameterRow*> rows;
    for (const auto& row : parameterTable())
        rows.push_back (&row);
    std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->id < b->id; });
    juce::ValueTree tree (statecodec::stateType);
    const auto values = firstFormatValues();
    for (const auto* row : rows)
    {
        juce::ValueTree child (statecodec::paramType);
        child.setProperty (statecodec::paramIdProperty, row->id, nullptr);
        child.setProperty (statecodec::paramValueProperty, values[row->index], nullptr);
        tree.appendChild (child, nullptr);
    }
    juce::MemoryBlock written;
    statecodec::encode (tree, firstFormatPreset, ParameterValues {}, written);
    EXPECT_EQ (written, blockOf (firstFormatBlock)) << juce::String (juce::CharPointer_UTF8 ((const char*) written.getData() + 8));
}

TEST (StateCodec, AFirstFormatBlockRestoresEveryValue)
{
    const auto block = blockOf (firstFormatBlock);
    // The values the reader falls back on differ from every stored one, so that a value
    // not read from the block shows.
    expectFirstFormatValues (statecodec::decode (block.getData(), (int) block.getSize(), someValues(), numPresetsForCodecTests));
}

TEST (StateCodec, WhatALaterFormatAddsIsReadPast)
{
    // A later format that only adds marks its root with a formatVersion attribute and may
    // add parameters; this reader takes the values it knows and leaves the rest.
    auto text = firstFormatBlock;
    const std::string root = "<VorrikState ";
    text.replace (text.find (root), root.size(), root + "formatVersion=\"2\" ");
    const std::string end = "</VorrikState>";
    text.insert (text.find (end), "<PARAM id=\"laterParameter\" value=\"3.0\"/>");
    const auto block = blockOf (text);
    expectFirstFormatValues (statecodec::decode (block.getData(), (int) block.getSize(), someValues(), numPresetsForCodecTests));
}
