// Writes the LV2 bundle's Turtle from the parameter table and the factory presets:
// manifest.ttl (the plug-in, its user interface and the presets), dsp.ttl (the ports) and
// ui.ttl. Run by the build on the build machine, so a cross-built bundle gets its Turtle
// without running the plug-in.
//
//   skarnel-lv2-turtle BUNDLE_DIR [--with-ui]
#include "formats/lv2/Lv2Ports.h"
#include "state/FactoryPresets.h"

#include "SkarnelIdentity.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
using namespace skarnel;
using namespace skarnel::lv2;

const std::string pluginUri = SKARNEL_LV2_URI;
const std::string uiUri = pluginUri + ":UI";
const std::string projectUri = pluginUri + ":project";

// A file name as a relative URI reference: every byte outside URI's unreserved characters
// percent-encoded (the binaries' names hold spaces).
std::string relativeUri (const std::string& fileName)
{
    std::string encoded;
    for (const char c : fileName)
    {
        const auto byte = static_cast<unsigned char> (c);
        const bool unreserved = std::isalnum (byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved)
        {
            encoded += c;
            continue;
        }
        char escape[4] = {};
        std::snprintf (escape, sizeof (escape), "%%%02X", static_cast<unsigned int> (byte));
        encoded += escape;
    }
    return encoded;
}

const std::string dspBinary = relativeUri (SKARNEL_LV2_DSP_FILE_NAME);
// The LV2 class hosts file the plug-in under: "Distortion" in lv2info and Ardour. lilv
// reports the first type it knows as a class, so the plug-in has no other type; the
// doap:Project (with its labels in many languages, one of which a host would show) is a
// resource of its own, the plug-in's lv2:project, which carries the maintainer and the
// release, as DOAP allows them on projects only.
const char* const pluginClass = "lv2:DistortionPlugin";
const std::string uiBinary = relativeUri (SKARNEL_LV2_UI_FILE_NAME);

const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// The shortest decimal with at least one place that reads back as the same float, so that
// Turtle types it as a decimal and never as an integer (hosts such as Ardour ignore preset
// values that do not arrive as floats).
std::string decimal (float value)
{
    char text[64] = {};
    for (int places = 1; places <= 12; ++places)
    {
        std::snprintf (text, sizeof (text), "%.*f", places, (double) value);
        if (std::strtof (text, nullptr) == value)
            return text;
    }
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    return text;
}

std::string floatLiteral (float value)
{
    return "\"" + decimal (value) + "\"^^xsd:float";
}

std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const auto c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string uri (const std::string& text)
{
    return "<" + text + ">";
}

std::string presetUri (size_t index)
{
    return pluginUri + ":preset" + std::to_string (index + 1);
}

// The value each port starts at: the first factory program's, which a new instance plays.
float defaultOf (const ParameterRow& row, const std::vector<VorrikPreset>& presets)
{
    return presets.front().values[row.index];
}

std::string manifest (const std::vector<VorrikPreset>& presets, bool withUi)
{
    std::ostringstream t;
    t << prefixes;
    t << uri (pluginUri) << "\n\ta lv2:Plugin ;\n\tlv2:binary <" << dspBinary << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n";
    if (withUi)
        t << uri (uiUri) << "\n\ta ui:X11UI ;\n\tlv2:binary <" << uiBinary << "> ;\n\trdfs:seeAlso <ui.ttl> .\n\n";

    // Factory presets carry a comment: Ardour takes a preset with one for a factory preset.
    for (size_t p = 0; p < presets.size(); ++p)
    {
        const auto& preset = presets[p];
        t << uri (presetUri (p)) << "\n\ta pset:Preset ;\n\tlv2:appliesTo " << uri (pluginUri) << " ;\n"
          << "\trdfs:label " << quoted (preset.name.toStdString()) << " ;\n"
          << "\trdfs:comment " << quoted (std::string ("Factory preset of ") + SKARNEL_PRODUCT_NAME) << " ;\n"
          << "\tlv2:port";
        for (const auto& row : parameterTable())
            t << " [\n\t\tlv2:symbol " << quoted (row.id.toStdString()) << " ;\n\t\tpset:value "
              << floatLiteral (preset.values[row.index]) << "\n\t] ,";
        t << " [\n\t\tlv2:symbol " << quoted (programSymbol) << " ;\n\t\tpset:value " << floatLiteral ((float) p) << "\n\t] .\n\n";
    }
    return t.str();
}

void controlPort (std::ostringstream& t, uint32_t index, const std::string& symbol, const std::string& name)
{
    t << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << index << " ;\n"
      << "\t\tlv2:symbol " << quoted (symbol) << " ;\n"
      << "\t\tlv2:name " << quoted (name) << " ;\n";
}

void audioPort (std::ostringstream& t, uint32_t index, bool input, int channel)
{
    const auto side = channel == 0 ? "left" : "right";
    t << "\t\ta " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , lv2:AudioPort ;\n"
      << "\t\tlv2:index " << index << " ;\n"
      << "\t\tlv2:symbol " << quoted (fixedPortSymbols[index]) << " ;\n"
      << "\t\tlv2:name \"Audio " << (input ? "In " : "Out ") << channel + 1 << "\" ;\n"
      << "\t\tpg:group " << uri (pluginUri + (input ? ":input_group_1" : ":output_group_1")) << " ;\n"
      << "\t\tlv2:designation pg:" << side << " ;\n";
}

std::string dsp (const std::vector<VorrikPreset>& presets, bool withUi)
{
    const std::string version = SKARNEL_LV2_VERSION;
    const auto firstDot = version.find ('.');
    const auto secondDot = version.find ('.', firstDot + 1);
    const auto minor = version.substr (firstDot + 1, secondDot - firstDot - 1);
    const auto micro = version.substr (secondDot + 1);

    std::ostringstream t;
    t << prefixes;
    t << uri (pluginUri + ":input_group_1") << "\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:name \"Input\" ;\n\tlv2:symbol \"input_group_1\" .\n\n";
    t << uri (pluginUri + ":output_group_1") << "\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:name \"Output\" ;\n\tlv2:symbol \"output_group_1\" .\n\n";

    t << uri (projectUri) << "\n\ta doap:Project ;\n"
      << "\tdoap:name " << quoted (SKARNEL_PRODUCT_NAME) << " ;\n"
      << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name " << quoted (SKARNEL_COMPANY_NAME) << "\n\t] ;\n"
      << "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision " << quoted (version) << "\n\t] .\n\n";

    t << uri (pluginUri) << "\n\ta lv2:Plugin , " << pluginClass << " ;\n";
    if (withUi)
        t << "\tui:ui " << uri (uiUri) << " ;\n";
    t << "\tdoap:name " << quoted (SKARNEL_PRODUCT_NAME) << " ;\n"
      << "\tlv2:project " << uri (projectUri) << " ;\n"
      << "\tlv2:minorVersion " << minor << " ;\n\tlv2:microVersion " << micro << " ;\n"
      // Nothing is required: without urid:map the plug-in saves no state and writes no
      // atoms, without options it takes blocks of any length in pieces of its own
      // (Lv2Dsp.cpp), so simple hosts that offer no features (lv2apply, lv2bench) run it.
      << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
      << "\topts:supportedOption bufs:maxBlockLength ;\n"
      << "\tlv2:extensionData state:interface ;\n"
      << "\tpg:mainInput " << uri (pluginUri + ":input_group_1") << " ;\n"
      << "\tpg:mainOutput " << uri (pluginUri + ":output_group_1") << " ;\n"
      << "\tlv2:port [\n";

    // The ports every earlier build had, unchanged.
    audioPort (t, audioInLeft, true, 0);
    t << "\t] , [\n";
    audioPort (t, audioInRight, true, 1);
    t << "\t] , [\n";
    audioPort (t, audioOutLeft, false, 0);
    t << "\t] , [\n";
    audioPort (t, audioOutRight, false, 1);
    // The atom ports carry nothing the plug-in needs (it reads no message and sends an
    // empty sequence), so a host may leave them unconnected; they stay at 4 and 5 so that
    // every later port keeps its index.
    t << "\t] , [\n"
      << "\t\ta lv2:InputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tlv2:designation lv2:control ;\n"
      << "\t\tlv2:index " << controlIn << " ;\n\t\tlv2:symbol \"in\" ;\n\t\tlv2:name \"In\" ;\n"
      << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:OutputPort , atom:AtomPort ;\n\t\tatom:bufferType atom:Sequence ;\n\t\tlv2:designation lv2:control ;\n"
      << "\t\tlv2:index " << controlOut << " ;\n\t\tlv2:symbol \"out\" ;\n\t\tlv2:name \"Out\" ;\n"
      << "\t\tlv2:portProperty lv2:connectionOptional ;\n"
      << "\t] , [\n"
      << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:latency ;\n"
      << "\t\tlv2:index " << latencyPort << " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n"
      << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "\t\tunits:unit units:frame ;\n"
      << "\t] , [\n";
    controlPort (t, freeWheelingPort, "freeWheeling", "Free Wheeling");
    t << "\t\tlv2:designation lv2:freeWheeling ;\n\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
      << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
      << "\t] , [\n";
    controlPort (t, enabledPort, "enabled", "Enabled");
    t << "\t\tlv2:designation lv2:enabled ;\n\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
      << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";

    // One port per parameter, in host order; a host that knows none of them still runs
    // the plug-in (connectionOptional), which then keeps their last values.
    for (const auto& row : parameterTable())
    {
        t << "\t] , [\n";
        controlPort (t, portOf (row.index), row.id.toStdString(), row.name);
        t << "\t\tlv2:default " << decimal (defaultOf (row, presets)) << " ;\n"
          << "\t\tlv2:minimum " << decimal (row.start) << " ;\n"
          << "\t\tlv2:maximum " << decimal (row.end) << " ;\n"
          << "\t\tlv2:portProperty lv2:connectionOptional";
        using Kind = ParameterKind::Tag;
        if (row.kind == Kind::toggle)
            t << " , lv2:toggled";
        else if (row.kind == Kind::hz)
            t << " , lv2:integer , pprop:logarithmic"; // whole hertz, shown over octaves
        t << " ;\n";
        if (row.kind == Kind::hz)
            t << "\t\tunits:unit units:hz ;\n";
        else if (row.kind == Kind::db)
            t << "\t\tunits:unit units:db ;\n";
    }

    // The factory program the settings came from: saved by hosts, shown by none.
    t << "\t] , [\n";
    controlPort (t, programPort, programSymbol, "Program");
    t << "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum " << decimal ((float) presets.size() - 1.0f) << " ;\n"
      << "\t\tlv2:portProperty lv2:connectionOptional , lv2:integer , lv2:enumeration , pprop:notOnGUI , pprop:notAutomatic ;\n";
    t << "\t\tlv2:scalePoint";
    for (size_t p = 0; p < presets.size(); ++p)
        t << " [\n\t\t\trdfs:label " << quoted (presets[p].name.toStdString()) << " ;\n\t\t\trdf:value "
          << decimal ((float) p) << "\n\t\t]" << (p + 1 < presets.size() ? " ," : " ;\n");
    t << "\t] .\n";
    return t.str();
}

std::string userInterface()
{
    std::ostringstream t;
    t << prefixes;
    t << uri (uiUri) << "\n\ta ui:X11UI ;\n\tlv2:binary <" << uiBinary << "> ;\n"
      << "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
      << "\tlv2:optionalFeature ui:resize , ui:touch , opts:options , urid:map ;\n"
      << "\tlv2:extensionData ui:idleInterface , ui:resize ;\n"
      << "\topts:supportedOption ui:scaleFactor ;\n"
      << "\tui:portNotification";
    // Every control the interface shows, and the program it names, as the host's values.
    std::vector<std::string> symbols;
    for (const auto& row : parameterTable())
        symbols.push_back (row.id.toStdString());
    symbols.push_back (programSymbol);
    for (size_t i = 0; i < symbols.size(); ++i)
        t << " [\n\t\tui:plugin " << uri (pluginUri) << " ;\n\t\tlv2:symbol " << quoted (symbols[i])
          << " ;\n\t\tui:protocol ui:floatProtocol\n\t] " << (i + 1 < symbols.size() ? "," : ".\n");
    return t.str();
}

bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (! out)
        std::cerr << "skarnel-lv2-turtle: cannot write " << path << "\n";
    return static_cast<bool> (out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::string (argv[2]) != "--with-ui"))
    {
        std::cerr << "usage: skarnel-lv2-turtle BUNDLE_DIR [--with-ui]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const bool withUi = argc == 3;
    const auto presets = makeFactoryPresets();

    bool ok = writeFile (dir + "/manifest.ttl", manifest (presets, withUi));
    ok = writeFile (dir + "/dsp.ttl", dsp (presets, withUi)) && ok;
    if (withUi)
        ok = writeFile (dir + "/ui.ttl", userInterface()) && ok;
    else
        std::remove ((dir + "/ui.ttl").c_str());
    return ok ? 0 : 1;
}
