// Adds to the LV2 bundle's generated dsp.ttl the unit of each parameter that has one (Hz
// for the cutoff, dB for Master), from the parameter table, so that generic LV2 hosts show
// it beside the value. The VST3 parameters carry no unit and stay exactly as they are;
// this touches only the LV2 description. (The switches are declared as toggles by the
// framework's own generator, JUCE patch 0007.)
//
//   skarnel-lv2-presentation DSP_TTL
//
// Run after the framework has written dsp.ttl (a post-build step of the LV2 target). It
// refuses a file that does not declare each parameter under the name it expects, rather
// than describe parameters the bundle does not have, and adds its block only once.
#include "state/ParameterTable.h"

#include <iostream>

namespace
{
const juce::String marker = "# Units, from the plug-in's parameter table.";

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
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: skarnel-lv2-presentation DSP_TTL\n";
        return 2;
    }
    const juce::File ttl (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto text = ttl.loadFileAsString();
    if (text.contains (marker))
        return 0;

    juce::String block = "\n" + marker + "\n";
    for (const auto& row : parameterTable())
    {
        if (! text.contains ("plug:" + row.id + "\n\ta lv2:Parameter"))
        {
            std::cerr << ttl.getFullPathName() << " declares no parameter plug:" << row.id << "\n";
            return 1;
        }
        block += presentationOf (row);
    }
    if (! ttl.appendText (block, false, false, "\n"))
    {
        std::cerr << "cannot write " << ttl.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
