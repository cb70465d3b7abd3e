#pragma once

// The Standalone program's settings file as the tests write and read it: the framework's
// properties document, one VALUE per setting, the plug-in's state among them in base64
// under "filterState".
#include "HostTestSupport.h"

#include <memory>

namespace skarnel::host
{
// The plug-in's saved state in its documented format (magic, text length, the XML, a zero):
// program 'preset', with Master at 'masterDb' and every other value left to the program.
inline juce::MemoryBlock pluginState (int preset, double masterDb)
{
    const auto xml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VorrikState currentPreset=\"") + juce::String (preset)
        + "\"><PARAM id=\"masterVolume\" value=\"" + juce::String (masterDb) + "\"/></VorrikState>";
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::XmlElement& addSetting (juce::XmlElement& settings, const juce::String& name, const juce::String& value)
{
    auto* entry = settings.createNewChildElement ("VALUE");
    entry->setAttribute ("name", name);
    entry->setAttribute ("val", value);
    return *entry;
}

// A settings document that holds that state; a test adds whatever else it needs.
inline std::unique_ptr<juce::XmlElement> settingsHolding (int preset, double masterDb)
{
    auto settings = std::make_unique<juce::XmlElement> ("PROPERTIES");
    addSetting (*settings, "filterState", pluginState (preset, masterDb).toBase64Encoding());
    return settings;
}

// The program and Master value a settings file holds now.
inline PluginState savedPluginState (const juce::File& settingsFile)
{
    const auto xml = juce::XmlDocument::parse (settingsFile);
    juce::MemoryBlock state;
    if (xml != nullptr)
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "filterState")
                state.fromBase64Encoding (value->getStringAttribute ("val"));
    return parseComponentState (state.getData(), state.getSize());
}
} // namespace skarnel::host
