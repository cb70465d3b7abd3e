#include "StandaloneSettings.h"

#include <algorithm>
#include <iterator>

namespace skarnel::standalone
{
namespace
{
// The framework's settings file: a PROPERTIES element holding one VALUE per entry, its
// value either in the 'val' attribute or as a child element.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* entryTag = "VALUE";
constexpr const char* nameAttribute = "name";

bool isSettingsDocument (const juce::XmlElement* root)
{
    return root != nullptr && root->hasTagName (fileTag);
}

// The entry that starts at 'start' in 'text', if one parses from there: the shortest piece
// ending in "/>" or "</VALUE>" that is a whole VALUE element with a name.
std::unique_ptr<juce::XmlElement> entryAt (const juce::String& text, int start)
{
    const juce::String closing = juce::String ("</") + entryTag + ">";
    for (int end = start; end < text.length();)
    {
        const auto selfClosed = text.indexOf (end, "/>");
        const auto closed = text.indexOf (end, closing);
        if (selfClosed < 0 && closed < 0)
            return nullptr;
        const auto next = (selfClosed >= 0 && (closed < 0 || selfClosed < closed)) ? selfClosed + 2 : closed + closing.length();
        juce::XmlDocument piece (text.substring (start, next));
        if (auto element = piece.getDocumentElement(); element != nullptr && element->hasTagName (entryTag)
                                                        && element->getStringAttribute (nameAttribute).isNotEmpty())
            return element;
        end = next;
    }
    return nullptr;
}

// Every entry that still parses, in file order; a later entry of the same name wins, as
// it does when the framework reads a sound file.
std::vector<std::unique_ptr<juce::XmlElement>> readableEntries (const juce::String& text)
{
    std::vector<std::unique_ptr<juce::XmlElement>> entries;
    const juce::String opening = juce::String ("<") + entryTag;
    for (auto at = text.indexOf (opening); at >= 0; at = text.indexOf (at + 1, opening))
        if (auto entry = entryAt (text, at))
        {
            const auto name = entry->getStringAttribute (nameAttribute);
            entries.erase (std::remove_if (entries.begin(), entries.end(),
                                           [&] (const auto& e) { return e->getStringAttribute (nameAttribute) == name; }),
                           entries.end());
            entries.push_back (std::move (entry));
        }
    return entries;
}

// What the framework's entries hold, as the user knows them (the file's own names are
// internal: "filterState", "windowX").
constexpr struct
{
    const char* name;
    const char* meaning;
} entryMeanings[] = {
    { "filterState", "the effect's program and controls" },
    { "audioSetup", "the audio device" },
    { "shouldMuteInput", "the input mute" },
    { "windowX", "the window's position" },
    { "windowY", "the window's position" },
};

juce::String describeEntries (const juce::StringArray& names)
{
    juce::StringArray said;
    bool others = false;
    for (const auto& name : names)
    {
        const auto* known = std::find_if (std::begin (entryMeanings), std::end (entryMeanings), [&] (const auto& m) { return name == m.name; });
        if (known != std::end (entryMeanings))
            said.addIfNotAlreadyThere (known->meaning);
        else
            others = true;
    }
    if (others)
        said.add ("other settings");
    return said.joinIntoString (", ");
}

juce::File freeSiblingFor (const juce::File& settingsFile)
{
    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + damagedSuffix);
    return aside.exists() ? aside.getNonexistentSibling (false) : aside;
}
} // namespace

SettingsCheck checkSettingsFile (const juce::File& settingsFile)
{
    SettingsCheck check;
    if (! settingsFile.existsAsFile())
        return check;

    const auto text = settingsFile.loadFileAsString();
    if (isSettingsDocument (juce::XmlDocument::parse (text).get()))
        return check;

    check.damaged = true;
    const auto entries = readableEntries (text);
    check.setAside = freeSiblingFor (settingsFile);
    if (! settingsFile.moveFileTo (check.setAside))
    {
        // It cannot be moved aside (a read-only folder): then it is not written over either.
        check.setAside = juce::File();
        check.message = "The settings file " + settingsFile.getFullPathName()
                      + " is damaged and cannot be set aside; the program starts on factory settings and will not save.";
        return check;
    }

    if (! entries.empty())
    {
        juce::XmlElement document (fileTag);
        for (const auto& entry : entries)
        {
            check.recovered.add (entry->getStringAttribute (nameAttribute));
            document.addChildElement (new juce::XmlElement (*entry));
        }
        if (! document.writeTo (settingsFile))
            check.recovered.clear();
    }

    check.message = "The settings file " + settingsFile.getFullPathName() + " was damaged. "
        + (check.recovered.isEmpty() ? juce::String ("Nothing in it could be read: the program starts on factory settings. ")
                                     : "Kept from it: " + describeEntries (check.recovered) + ". ")
        + "The damaged file is kept as " + check.setAside.getFullPathName() + ".";
    return check;
}
} // namespace skarnel::standalone
