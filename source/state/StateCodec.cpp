#include "state/StateCodec.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace skarnel::statecodec
{
const juce::Identifier stateType { "VorrikState" };
const juce::Identifier currentPresetProperty { "currentPreset" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier paramIdProperty { "id" };
const juce::Identifier paramValueProperty { "value" };

namespace
{
constexpr juce::uint32 blockMagic = 0x21324356; // the framework's tag for an XML block
constexpr int headerBytes = 8;

// Well-formed UTF-8 in the strict sense: shortest form only, no surrogates, nothing past
// U+10FFFF. JUCE's own check accepts an over-long form such as C0 AD, which its XML
// parser and writer then disagree about (the writer emits half of the sequence), so a
// state that read fine could not be read back after saving.
bool isWellFormedUtf8 (const unsigned char* text, int length)
{
    for (int i = 0; i < length;)
    {
        const auto lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int trailing = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the first trailing byte
        // clang-format off
        if (lead >= 0xc2 && lead <= 0xdf)       trailing = 1;
        else if (lead == 0xe0)                  { trailing = 2; low = 0xa0; }
        else if (lead == 0xed)                  { trailing = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  trailing = 2;
        else if (lead == 0xf0)                  { trailing = 3; low = 0x90; }
        else if (lead == 0xf4)                  { trailing = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3)  trailing = 3;
        else                                    return false;
        // clang-format on

        if (length - i <= trailing || text[i + 1] < low || text[i + 1] > high)
            return false;
        for (int k = 2; k <= trailing; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += trailing + 1;
    }
    return true;
}

// Two faults of JUCE 7.0.5 that damaged text would otherwise reach: decoding the text
// does not check that it is valid UTF-8, and the XML parser then reads past the end of
// a broken multi-byte sequence; and the parser never returns when a processing
// instruction ("<?...?>") inside an element is followed by text. A saved state has no
// processing instruction but the header, so text that is not valid UTF-8, or has one
// after the root element has begun, is refused.
bool isSafeToParse (const char* text, int length)
{
    if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (text), length))
        return false;

    // The parser stops at the first zero byte, so that is where the text ends. Before the
    // root element only the header, comments and declarations ("<?", "<!") may stand.
    const std::string_view view (text, (size_t) (std::find (text, text + length, '\0') - text));
    for (auto tag = view.find ('<'); tag != std::string_view::npos; tag = view.find ('<', tag + 1))
    {
        const auto next = tag + 1 < view.size() ? view[tag + 1] : '\0';
        if (next != '?' && next != '!')
            return view.find ("<?", tag) == std::string_view::npos;
    }
    return true;
}

// XML allows an attribute only once per element, and JUCE 7.0.5 reads a second one in two
// ways: a parameter tree built from the document keeps both, and reads the first, but
// writes only the last when it is saved. A state with a repeated attribute would restore
// one value and read back another once saved, so such a document is refused.
bool attributesAreUnique (const juce::XmlElement& element)
{
    const auto count = element.getNumAttributes();
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return false;
    for (const auto* child : element.getChildIterator())
        if (! attributesAreUnique (*child))
            return false;
    return true;
}

const ParameterRow* rowOf (const juce::ValueTree& child)
{
    return findParameter (child.getProperty (paramIdProperty).toString());
}

bool holdsNonFinite (const juce::ValueTree& child)
{
    const auto* value = child.getPropertyPointer (paramValueProperty);
    return value != nullptr && ! std::isfinite ((double) *value);
}
} // namespace

void encode (juce::ValueTree parameterTree, int currentPreset, const ParameterValues& fallback,
             juce::MemoryBlock& destination)
{
    parameterTree.setProperty (currentPresetProperty, currentPreset, nullptr);

    for (auto child : parameterTree)
        if (const auto* row = rowOf (child); row != nullptr && holdsNonFinite (child))
            child.setProperty (paramValueProperty, fallback[row->index], nullptr);

    const auto xml = parameterTree.createXml();
    if (xml == nullptr)
        return;

    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt ((int) blockMagic);
        out.writeInt (0); // the text's length, filled in below
        xml->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    // The length counts the text without the closing zero; little-endian on every platform.
    const auto textLength = (juce::uint32) destination.getSize() - headerBytes - 1;
    auto* header = static_cast<juce::uint8*> (destination.getData());
    for (int b = 0; b < 4; ++b)
        header[4 + b] = (juce::uint8) (textLength >> (8 * b));
}

std::unique_ptr<juce::XmlElement> readDocument (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != blockMagic)
        return {};

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + headerBytes;
    const auto length = juce::jmin (sizeInBytes - headerBytes, storedLength);
    if (! isSafeToParse (text, length))
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, length));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()) || ! attributesAreUnique (*xml))
        return {};
    return xml;
}

std::optional<DecodedState> decode (const void* data, int sizeInBytes, const ParameterValues& current, int numPresets)
{
    const auto xml = readDocument (data, sizeInBytes);
    if (xml == nullptr)
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;

    // Every child counts: the parameter state reads duplicates too, the last one winning.
    for (auto child : tree)
        if (const auto* row = rowOf (child); row != nullptr && holdsNonFinite (child))
            child.setProperty (paramValueProperty, current[row->index], nullptr);

    // Left out, a parameter would be reset to its declared default by the parameter state:
    // an older or partial document would silently lose settings.
    for (const auto& row : parameterTable())
    {
        if (tree.getChildWithProperty (paramIdProperty, row.id).isValid())
            continue;
        juce::ValueTree child (paramType);
        child.setProperty (paramIdProperty, row.id, nullptr);
        child.setProperty (paramValueProperty, current[row.index], nullptr);
        tree.appendChild (child, nullptr);
    }

    // Read wide, so that an index too large for an int still clamps to the last preset.
    const auto lastPreset = (juce::int64) juce::jmax (0, numPresets - 1);
    const auto storedIndex = (juce::int64) tree.getProperty (currentPresetProperty, 0);
    return DecodedState { tree, (int) juce::jlimit ((juce::int64) 0, lastPreset, storedIndex) };
}
} // namespace skarnel::statecodec
