// The saved state block: its exact bytes, the round trip, and what a damaged block does.
#include "ExpectedParameters.h"
#include "TestHelpers.h"
#include "state/StateCodec.h"

using namespace skarnel;
using namespace skarnel::test;

namespace
{
std::vector<float> snapshot (VorrikProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return values;
}

juce::MemoryBlock save (VorrikProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (VorrikProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A block as the state format frames it: magic, count, text, zero byte.
juce::MemoryBlock frame (const juce::String& text, juce::uint32 magic = 0x21324356, int count = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (count >= 0 ? count : (int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String document (const juce::String& rootTag, const juce::String& attributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + " " + attributes + ">" + children + "</" + rootTag + ">";
}
} // namespace

TEST (State, FreshInstanceBlockByteForByte)
{
    VorrikProcessor p;
    const auto block = save (p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);

    EXPECT_EQ (std::vector<int> (bytes, bytes + 4), (std::vector<int> { 0x56, 0x43, 0x32, 0x21 }));
    const auto count = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (count, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) count);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VorrikState currentPreset=\"0\">"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.endsWith ("</VorrikState>"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1);
    ASSERT_EQ (xml->getNumChildElements(), skarnel::expected::numParameters);
    // One PARAM per parameter, in identifier order, each holding the first preset's value.
    std::vector<std::string> ids;
    for (const auto& parameter : skarnel::expected::parameters)
        ids.push_back (parameter.id);
    std::sort (ids.begin(), ids.end());
    for (int i = 0; i < xml->getNumChildElements(); ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getStringAttribute ("id").toStdString(), ids[(size_t) i]);
        const auto value = skarnel::expected::presetValue (skarnel::expected::presets[0], ids[(size_t) i].c_str());
        EXPECT_NEAR (child->getDoubleAttribute ("value"), (double) value, 1.0e-6) << ids[(size_t) i]; // as snapped to the interval
    }
}

TEST (State, RoundTripRestoresValuesAndIndexWithoutReapplyingAPreset)
{
    VorrikProcessor p;
    p.loadPreset (12);
    setParam (p, ParamIDs::tubeAmount, 0.123f);
    setParam (p, ParamIDs::filterCutoff, 3333.0f);
    setParam (p, ParamIDs::masterVolume, 4.5f);
    setParam (p, ParamIDs::phatMode, 0.0f);
    const auto saved = save (p);
    const auto values = snapshot (p);

    VorrikProcessor other;
    for (auto* param : other.getParameters())
        param->setValueNotifyingHost (0.77f);
    other.loadPreset (5);
    restore (other, saved);

    EXPECT_EQ (snapshot (other), values);
    EXPECT_EQ (other.getCurrentProgram(), 12);
    EXPECT_EQ (save (other).toBase64Encoding(), saved.toBase64Encoding());
}

TEST (State, RestoredPresetIndexIsClamped)
{
    // clang-format off
    const struct { const char* attributes; int expected; } cases[] = {
        { "currentPreset=\"40\"", 21 }, { "currentPreset=\"-3\"", 0 }, { "", 0 }, { "currentPreset=\"7\"", 7 },
        { "currentPreset=\"banana\"", 0 }, { "currentPreset=\"99999999999\"", 21 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        VorrikProcessor p;
        p.loadPreset (9);
        restore (p, frame (document ("VorrikState", c.attributes, "")));
        EXPECT_EQ (p.getCurrentProgram(), c.expected) << c.attributes;
    }
}

TEST (State, RejectedBlocksChangeNothing)
{
    const auto valid = frame (document ("VorrikState", "currentPreset=\"3\"", "<PARAM id=\"tubeAmount\" value=\"0.9\"/>"));
    const auto text = document ("VorrikState", "currentPreset=\"3\"", "<PARAM id=\"tubeAmount\" value=\"0.9\"/>");

    std::vector<std::pair<const char*, juce::MemoryBlock>> rejected {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", frame (text, 0x21324357) },
        { "zero count", frame (text, 0x21324356, 0) },
        { "negative count", [&] { auto b = valid; b[4] = (char) 0xFF; b[5] = (char) 0xFF; b[6] = (char) 0xFF; b[7] = (char) 0xFF; return b; }() },
        { "not XML", frame ("this is not a document") },
        { "broken XML", frame ("<VorrikState currentPreset=\"3\"><PARAM id=") },
        { "foreign root", frame (document ("OtherState", "currentPreset=\"3\"", "<PARAM id=\"tubeAmount\" value=\"0.9\"/>")) },
        // Not UTF-8: a stray 0xFF, and a multi-byte sequence cut off at the end of the text.
        { "invalid UTF-8", [&] { auto b = valid; b[20] = (char) 0xFF; return b; }() },
        { "cut-off UTF-8", [&] { auto b = valid; b[b.getSize() - 2] = (char) 0xE2; return b; }() },
        // A processing instruction inside the element, then text (the framework's parser
        // would never return), and one followed by an element.
        { "instruction then text", frame (document ("VorrikState", "currentPreset=\"3\"", "<PARAM id=\"tubeAmount\" value=\"0.9\"/><?pi?> text")) },
        { "instruction then element", frame (document ("VorrikState", "currentPreset=\"3\"", "<?pi?><PARAM id=\"tubeAmount\" value=\"0.9\"/>")) },
    };

    for (const auto& [what, block] : rejected)
    {
        VorrikProcessor p;
        p.loadPreset (14);
        setParam (p, ParamIDs::mechAmount, 0.31f);
        const auto before = save (p);
        restore (p, block);
        EXPECT_EQ (save (p).toBase64Encoding(), before.toBase64Encoding()) << what;
        EXPECT_EQ (p.getCurrentProgram(), 14) << what;
    }

    // The reference block itself is accepted, so the cases above fail for their own reason;
    // so is text with valid multi-byte characters.
    VorrikProcessor p;
    restore (p, valid);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::tubeAmount), 0.9f);
    restore (p, frame (document ("VorrikState", "currentPreset=\"4\" note=\"r\xc3\xa9glage \xe2\x86\x92 &amp; &#65; ok?>\"", "<PARAM id=\"tubeAmount\" value=\"0.5\"/><!-- a comment -->")));
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::tubeAmount), 0.5f);
    EXPECT_EQ (p.getCurrentProgram(), 4);
}

TEST (State, PartialAndOddDocumentsAreAcceptedSensibly)
{
    // Root tag in other letter case; only the tube child.
    VorrikProcessor p;
    p.loadPreset (10);
    auto before = snapshot (p);
    restore (p, frame (document ("vorrikstate", "currentPreset=\"2\"", "<PARAM id=\"tubeAmount\" value=\"0.25\"/>")));
    auto after = snapshot (p);
    EXPECT_FLOAT_EQ (after[0], 0.25f);
    before[0] = after[0];
    EXPECT_EQ (after, before) << "parameters without a child keep their values";
    EXPECT_EQ (p.getCurrentProgram(), 2);

    // Out-of-range values are clamped and snapped by the parameters; an unknown child is ignored.
    restore (p, frame (document ("VorrikState", "", "<PARAM id=\"tubeAmount\" value=\"5\"/><PARAM id=\"filterCutoff\" value=\"123.4\"/>"
                                                    "<PARAM id=\"masterVolume\" value=\"-99\"/><PARAM id=\"phatMode\" value=\"0.7\"/>"
                                                    "<PARAM id=\"noSuchThing\" value=\"1\"/>")));
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::tubeAmount), 1.0f);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::filterCutoff), 123.0f);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::masterVolume), -24.0f);
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::phatMode), 1.0f);

    // A child without a value takes the declared default.
    restore (p, frame (document ("VorrikState", "", "<PARAM id=\"filterCutoff\"/>")));
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::filterCutoff), 20000.0f);

    // A value that is not a finite number keeps the current value rather than poisoning the chain.
    setParam (p, ParamIDs::dryWet, 0.4f);
    for (const char* bad : { "nan", "NaN", "inf", "-inf", "1e999" })
    {
        restore (p, frame (document ("VorrikState", "", juce::String ("<PARAM id=\"dryWet\" value=\"") + bad + "\"/>")));
        EXPECT_FLOAT_EQ (getParam (p, ParamIDs::dryWet), 0.4f) << bad;
    }
}

TEST (State, DamagedBlocksNeverCrashAndLoseNothing)
{
    // Every truncation and a spread of byte corruptions of a real block.
    VorrikProcessor source;
    source.loadPreset (18);
    const auto valid = save (source);
    juce::Random random (2024);

    std::vector<juce::MemoryBlock> damaged;
    for (size_t length = 0; length < valid.getSize(); length += 3)
        damaged.emplace_back (valid.getData(), length);
    for (int i = 0; i < 300; ++i)
    {
        auto copy = valid;
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            copy[random.nextInt ((int) copy.getSize())] = (char) random.nextInt (256);
        damaged.push_back (copy);
    }

    for (const auto& block : damaged)
    {
        VorrikProcessor p;
        p.loadPreset (4);
        const auto before = save (p);
        restore (p, block);

        // Either rejected (nothing changed) or accepted: every value is legal either way.
        for (auto* param : p.getParameters())
        {
            const auto v = param->getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
        }
        ASSERT_TRUE (juce::isPositiveAndBelow (p.getCurrentProgram(), p.getNumPrograms()));
        if (statecodec::readDocument (block.getData(), (int) block.getSize()) == nullptr)
        {
            ASSERT_EQ (save (p).toBase64Encoding(), before.toBase64Encoding());
        }
    }
}

TEST (State, DuplicateChildrenCannotSmuggleInANonNumber)
{
    // The framework applies every child naming a parameter, the last one winning.
    VorrikProcessor p;
    setParam (p, ParamIDs::dryWet, 0.4f);
    restore (p, frame (document ("VorrikState", "", "<PARAM id=\"dryWet\" value=\"0.9\"/><PARAM id=\"dryWet\" value=\"nan\"/>")));
    EXPECT_TRUE (std::isfinite (getParam (p, ParamIDs::dryWet)));
    restore (p, frame (document ("VorrikState", "", "<PARAM id=\"dryWet\" value=\"nan\"/><PARAM id=\"dryWet\" value=\"0.9\"/>")));
    EXPECT_FLOAT_EQ (getParam (p, ParamIDs::dryWet), 0.9f);
}
