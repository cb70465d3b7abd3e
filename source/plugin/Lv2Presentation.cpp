// Adds to the LV2 bundle's generated dsp.ttl the unit of each parameter that has one (Hz
// for the cutoff, dB for Master), from the parameter table, so that generic LV2 hosts show
// it beside the value. The VST3 parameters carry no unit and stay exactly as they are;
// this touches only the LV2 description. (The switches are declared as toggles by the
// framework's own generator, JUCE patch 0007.)
//
// It also gives every factory preset in manifest.ttl a comment: hosts have no standard way
// to tell factory presets from a user's, and Ardour 7 takes a preset with a comment for a
// factory one (and lists the others among the user's own).
//
//   skarnel-lv2-presentation BUNDLE
//
// Run after the framework has written the bundle's Turtle files (a post-build step of the
// LV2 target). It refuses files that do not declare each parameter and preset under the
// name it expects, rather than describe what the bundle does not have, and adds its
// statements only once.
#include "state/FactoryPresets.h"
#include "state/ParameterTable.h"
#include "SkarnelIdentity.h"

#include <iostream>

using namespace skarnel;

namespace
{
const juce::String unitsMarker = "# Units, from the plug-in's parameter table.";

const char* lv2Unit (const juce::String& unit)
{
    if (unit == "Hz")
        return "units:hz";
    if (unit == "dB")
        return "units:db";
    return nullptr;
}

juce::String presentationOf (const ParameterRow& row)
{
    const auto* unit = lv2Unit (row.unit);
    return unit != nullptr ? "plug:" + row.id + "\n\tunits:unit " + unit + " .\n" : juce::String();
}

const juce::String presetMarker = "# Factory presets are commented, so that hosts can tell them from a user's.";

// Appends 'block' under the comment line 'heading' to 'file', unless it is there already;
// false on a write error.
bool appendOnce (const juce::File& file, const juce::String& heading, const juce::String& block)
{
    if (file.loadFileAsString().contains (heading))
        return true;
    return file.appendText ("\n" + heading + "\n" + block, false, false, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: skarnel-lv2-presentation BUNDLE\n";
        return 2;
    }
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto dsp = bundle.getChildFile ("dsp.ttl"), manifest = bundle.getChildFile ("manifest.ttl");

    const auto dspText = dsp.loadFileAsString();
    juce::String units;
    for (const auto& row : parameterTable())
    {
        if (! dspText.contains ("plug:" + row.id + "\n\ta lv2:Parameter"))
        {
            std::cerr << dsp.getFullPathName() << " declares no parameter plug:" << row.id << "\n";
            return 1;
        }
        units += presentationOf (row);
    }

    // Each preset is "<URI:presetN>" followed by "a pset:Preset"; every factory preset must be there.
    const auto manifestText = manifest.loadFileAsString();
    juce::String comments;
    int presets = 0;
    for (const auto& line : juce::StringArray::fromLines (manifestText))
        if (line.startsWith ("<") && line.endsWith (">") && line.contains (":preset")
            && manifestText.contains (line + "\n\ta pset:Preset"))
        {
            comments << line << "\n\trdfs:comment \"Factory preset of " << SKARNEL_PRODUCT_NAME << "\" .\n";
            ++presets;
        }
    if (presets != (int) makeFactoryPresets().size())
    {
        std::cerr << manifest.getFullPathName() << " declares " << presets << " presets, not the "
                  << makeFactoryPresets().size() << " factory presets\n";
        return 1;
    }

    if (! appendOnce (dsp, unitsMarker, units) || ! appendOnce (manifest, presetMarker, comments))
    {
        std::cerr << "cannot write in " << bundle.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
