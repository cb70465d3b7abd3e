// The built LV2 bundle in a small lilv-based host that speaks the patch protocol, as
// generic LV2 hosts do: ask for the parameters with patch:Get, read the patch:Set
// messages that come back.
#include "BundlePaths.h"
#include "ExpectedParameters.h"
#include "SkarnelIdentity.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_core/juce_core.h>

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (ids.size() + 1));
        if (added)
            uris.push_back (uri);
        return it->second;
    }
    std::string unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1] : std::string(); }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

constexpr double sampleRate = 48000.0;
constexpr int32_t blockSize = 256;
constexpr size_t atomCapacity = 16384;

// One instance of the bundle's plug-in with every port connected.
class Lv2TestHost
{
public:
    Lv2TestHost()
    {
        world = lilv_world_new();
        const auto bundleUri = juce::URL (juce::File (SKARNEL_LV2_BUNDLE)).toString (false) + "/";
        auto* bundleNode = lilv_new_uri (world, bundleUri.toRawUTF8());
        lilv_world_load_bundle (world, bundleNode);
        lilv_node_free (bundleNode);

        auto* uriNode = lilv_new_uri (world, SKARNEL_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        lilv_node_free (uriNode);
        if (plugin == nullptr)
            return;

        maxBlock = blockSize;
        options = {
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock },
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &urids.feature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        audio.assign (lilv_plugin_get_num_ports (plugin), std::vector<float> (blockSize, 0.0f));
        controls.assign (lilv_plugin_get_num_ports (plugin), 0.0f);
        input.resize (atomCapacity / sizeof (uint64_t));
        output.resize (atomCapacity / sizeof (uint64_t));

        auto* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* audioPort = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, atomPort))
                lilv_instance_connect_port (instance, i, lilv_port_is_a (plugin, port, inputPort) ? (void*) input.data() : (void*) output.data());
            else if (lilv_port_is_a (plugin, port, audioPort))
                lilv_instance_connect_port (instance, i, audio[i].data());
            else
                lilv_instance_connect_port (instance, i, &controls[i]);

            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            if (symbol == "enabled")
                controls[i] = 1.0f;
        }
        lilv_node_free (atomPort);
        lilv_node_free (audioPort);
        lilv_node_free (inputPort);
        lilv_instance_activate (instance);
    }

    ~Lv2TestHost()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool ready() const { return instance != nullptr; }

    // A value the plug-in reported, and whether it came as a boolean (else as a float).
    struct Reported
    {
        float value;
        bool isBool;
    };

    // A value the host sets, as its generic controls do (sent with the next run).
    struct HostWrite
    {
        std::string parameter; // the identifier after the plug-in's URI
        float value;
    };

    // Runs one block; with 'askForParameters' the control input carries a patch:Get, and
    // 'write', if any, a patch:Set. Returns the values of the patch:Set messages the
    // plug-in sent, by parameter URI.
    std::map<std::string, Reported> run (bool askForParameters, std::optional<HostWrite> write = std::nullopt)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        if (askForParameters)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Get));
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        if (write)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map ((std::string (SKARNEL_LV2_URI) + ":" + write->parameter).c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, write->value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);

        // The host hands the output port its capacity; the plug-in writes a sequence into it.
        auto* out = reinterpret_cast<LV2_Atom*> (output.data());
        out->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
        out->type = urids.map (LV2_ATOM__Chunk);

        lilv_instance_run (instance, blockSize);

        std::map<std::string, Reported> values;
        const auto patchSet = urids.map (LV2_PATCH__Set);
        const auto propertyKey = urids.map (LV2_PATCH__property);
        const auto valueKey = urids.map (LV2_PATCH__value);
        const auto floatType = urids.map (LV2_ATOM__Float);
        const auto boolType = urids.map (LV2_ATOM__Bool);
        LV2_ATOM_SEQUENCE_FOREACH (reinterpret_cast<LV2_Atom_Sequence*> (out), event)
        {
            if (event->body.type != urids.map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, propertyKey, &property, valueKey, &value, 0);
            if (property == nullptr || value == nullptr)
                continue;
            const auto name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            if (value->type == floatType)
                values[name] = { reinterpret_cast<const LV2_Atom_Float*> (value)->body, false };
            else if (value->type == boolType)
                values[name] = { reinterpret_cast<const LV2_Atom_Bool*> (value)->body != 0 ? 1.0f : 0.0f, true };
        }
        return values;
    }

    // Restores a factory preset from the bundle, as a host's preset menu does.
    bool restorePreset (int index)
    {
        auto* uri = lilv_new_uri (world, (std::string (SKARNEL_LV2_URI) + ":preset" + std::to_string (index + 1)).c_str());
        auto* state = lilv_state_new_from_world (world, &urids.feature, uri);
        lilv_node_free (uri);
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
        return true;
    }

    // The plug-in's state as a host saves it with a session, and that state restored.
    LilvState* saveState()
    {
        return lilv_state_new_from_instance (plugin, instance, &urids.feature, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    }
    void restoreState (const LilvState* state) { lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data()); }

private:
    UridMap urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    int32_t maxBlock = blockSize, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<uint64_t> input, output; // 64-bit aligned, as atoms need
};
} // namespace

TEST (Lv2Patch, AHostThatAsksForTheParametersGetsTheRunningValues)
{
    Lv2TestHost host;
    ASSERT_TRUE (host.ready()) << "the bundle did not load or instantiate";

    const auto uri = std::string (SKARNEL_LV2_URI) + ":";
    const auto replies = host.run (true);
    ASSERT_EQ (replies.size(), std::size (skarnel::expected::parameters)) << "one patch:Set per parameter";
    // A new instance runs its first factory preset, not the declared defaults.
    EXPECT_EQ (replies.at (uri + "masterVolume").value, -6.0f);
    EXPECT_EQ (replies.at (uri + "filterCutoff").value, 824.0f);
    EXPECT_NEAR (replies.at (uri + "tubeAmount").value, 0.34f, 1.0e-6f);
    EXPECT_EQ (replies.at (uri + "filterEnable").value, 0.0f);
    EXPECT_EQ (replies.at (uri + "distEnable").value, 1.0f);

    // Switches come as booleans (the bundle declares them atom:Bool, so hosts show toggles),
    // everything else as floats.
    for (const auto& param : skarnel::expected::parameters)
    {
        const auto isSwitch = param.start == 0 && param.end == 1 && param.interval == 1;
        EXPECT_EQ (replies.at (uri + param.id).isBool, isSwitch) << param.id;
    }

    // Without a question nothing changed, so nothing is sent; asked again, all of it is.
    EXPECT_TRUE (host.run (false).empty());
    EXPECT_EQ (host.run (true).size(), std::size (skarnel::expected::parameters));
}

TEST (Lv2Patch, AHostThatNeverAsksIsToldTheRunningValues)
{
    const auto uri = std::string (SKARNEL_LV2_URI) + ":";
    const auto expectAll = [&] (const std::map<std::string, Lv2TestHost::Reported>& replies,
                                const std::map<std::string, float>& values, const std::string& when) {
        EXPECT_EQ (replies.size(), std::size (skarnel::expected::parameters)) << when << ": one patch:Set per parameter";
        for (const auto& [id, value] : values)
            EXPECT_NEAR (replies.count (uri + id) ? replies.at (uri + id).value : -999.0f, value, 1.0e-4f) << when << ": " << id;
    };

    // Instantiated and activated: the first run tells every value of the first program.
    Lv2TestHost host;
    ASSERT_TRUE (host.ready());
    expectAll (host.run (false), { { "masterVolume", -6.0f }, { "filterCutoff", 824.0f }, { "distEnable", 1.0f } },
               "after activation");
    EXPECT_TRUE (host.run (false).empty()) << "nothing changed, nothing sent";

    // A factory preset restored from the host's menu ("Tube Warmth": compressor off).
    ASSERT_TRUE (host.restorePreset (8));
    expectAll (host.run (false), { { "masterVolume", 0.0f }, { "compEnable", 0.0f }, { "tubeAmount", 0.37f } },
               "after the preset");

    // The host's own change is not echoed; saved and restored into a new instance, it is
    // told back with everything else.
    EXPECT_TRUE (host.run (false, Lv2TestHost::HostWrite { "masterVolume", -9.0f }).empty()) << "the host's own write is not echoed";
    auto* saved = host.saveState();
    ASSERT_NE (saved, nullptr);
    Lv2TestHost reopened;
    ASSERT_TRUE (reopened.ready());
    reopened.run (false);
    reopened.restoreState (saved);
    lilv_state_free (saved);
    expectAll (reopened.run (false), { { "masterVolume", -9.0f }, { "compEnable", 0.0f }, { "tubeAmount", 0.37f } },
               "after the saved state is restored");
}
