// The LV2 plug-in: the processing chain behind one input control port per parameter.
// Nothing but the ports decides what plays: each run applies the parameter ports that
// changed (as the VST3 shell's parameters would store the values), the `enabled` port
// bypasses as a host's bypass switch does, and the saved state only reports.
#include "formats/lv2/Lv2Ports.h"
#include "formats/lv2/Lv2State.h"
#include "formats/common/StoredValue.h"
#include "formats/common/ParameterMapping.h"
#include "state/FactoryPresets.h"

#include "SkarnelIdentity.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace skarnel::lv2
{
namespace
{
constexpr int numChannels = 2;
// Block length used when the host gives no maximum: longer blocks are processed in pieces.
constexpr int32_t fallbackMaxBlock = 4096;
constexpr float enabledThreshold = 0.5f;

const char* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return static_cast<const char*> ((*f)->data) != nullptr ? static_cast<const char*> ((*f)->data) : "";
    return nullptr;
}

// The host's largest block, from its options: an atom:Int or atom:Long.
int32_t maxBlockFrom (const LV2_Options_Option* options, LV2_URID_Map* map)
{
    if (options == nullptr || map == nullptr)
        return fallbackMaxBlock;
    const auto key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    const auto longType = map->map (map->handle, LV2_ATOM__Long);
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;
        if (o->type == intType && o->size == sizeof (int32_t))
            return *static_cast<const int32_t*> (o->value) > 0 ? *static_cast<const int32_t*> (o->value) : fallbackMaxBlock;
        if (o->type == longType && o->size == sizeof (int64_t))
        {
            const auto v = *static_cast<const int64_t*> (o->value);
            return v > 0 && v <= (1 << 20) ? (int32_t) v : fallbackMaxBlock;
        }
    }
    return fallbackMaxBlock;
}

class Plugin
{
public:
    Plugin (double rate, int32_t maxBlock, LV2_URID_Map* urids)
        : sampleRate (rate), blockCapacity (maxBlock), map (urids),
          sequenceType (urids != nullptr ? urids->map (urids->handle, LV2_ATOM__Sequence) : 0),
          presets (makeFactoryPresets())
    {
        for (const auto& row : parameterTable())
            storedValues.emplace_back (row);
        // A new instance plays the first factory program, as the Turtle's defaults say.
        for (const auto& row : parameterTable())
            applied[row.index] = storedValues[indexOf (row.index)] (presets.front().values[row.index]);
        lastSeen.fill (std::nanf (""));
        work.setSize (numChannels, blockCapacity);
    }

    void connect (uint32_t port, void* data) noexcept
    {
        if (isParameterPort (port))
        {
            parameterPorts[indexOf (parameterAt (port))] = static_cast<const float*> (data);
            return;
        }
        switch (port)
        {
            case audioInLeft:
            case audioInRight: audioIn[port - audioInLeft] = static_cast<const float*> (data); break;
            case audioOutLeft:
            case audioOutRight: audioOut[port - audioOutLeft] = static_cast<float*> (data); break;
            case controlOut: notifications = static_cast<LV2_Atom_Sequence*> (data); break;
            case latencyPort: latency = static_cast<float*> (data); break;
            case enabledPort: enabled = static_cast<const float*> (data); break;
            case programPort: programValue = static_cast<const float*> (data); break;
            default: break; // the control input and freeWheeling change nothing here
        }
    }

    void activate()
    {
        // Starts from what the connected ports hold, so the first block plays them at once.
        followPorts();
        chain.prepare (sampleRate, blockCapacity, numChannels, formats::toChainSettings (applied));
    }

    void run (uint32_t numSamples) noexcept
    {
        followPorts();
        const auto settings = formats::toChainSettings (applied);

        for (uint32_t done = 0; done < numSamples;)
        {
            const auto length = (int) std::min<uint32_t> (numSamples - done, (uint32_t) blockCapacity);
            // Copied before anything is written: the host may give one buffer for input and output.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                if (const auto* in = audioIn[(size_t) ch]; in != nullptr)
                    std::memcpy (work.getWritePointer (ch), in + done, sizeof (float) * (size_t) length);
                else
                    std::memset (work.getWritePointer (ch), 0, sizeof (float) * (size_t) length);
            }
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), numChannels, length);
            chain.process (block, settings, bypassed);
            for (int ch = 0; ch < numChannels; ++ch)
                if (auto* out = audioOut[(size_t) ch]; out != nullptr)
                    std::memcpy (out + done, block.getReadPointer (ch), sizeof (float) * (size_t) length);
            done += (uint32_t) length;
        }

        if (latency != nullptr)
            *latency = 0.0f;
        // Nothing to say: an empty sequence, written only into a buffer the host sized
        // for one (it sets the size field to the capacity before each run). Hosts that
        // give no atom buffer connect nothing, or a plain float (lv2apply), which reads
        // as no room.
        if (notifications != nullptr && sequenceType != 0 && notifications->atom.size >= sizeof (LV2_Atom_Sequence_Body))
        {
            notifications->atom.size = sizeof (LV2_Atom_Sequence_Body);
            notifications->atom.type = sequenceType;
            notifications->body.unit = 0;
            notifications->body.pad = 0;
        }
    }

    SavedSettings saved() const noexcept { return { applied, program }; }
    LV2_URID_Map* urids() const noexcept { return map; }

private:
    void followPorts() noexcept
    {
        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto* port = parameterPorts[i];
            if (port == nullptr)
                continue; // not connected: the last value stays
            const auto value = *port;
            if (! std::isfinite (value) || value == lastSeen[i])
                continue; // not a number: the last value stays
            lastSeen[i] = value;
            applied[static_cast<ParameterId> (i)] = storedValues[i] (value);
        }
        if (enabled != nullptr && std::isfinite (*enabled))
            bypassed = ! (*enabled > enabledThreshold); // the host's bypass, as in the VST3 shell
        if (programValue != nullptr && std::isfinite (*programValue))
            program = (int) juce::jlimit (0.0f, (float) presets.size() - 1.0f, std::round (*programValue));
    }

    const double sampleRate;
    const int32_t blockCapacity;
    LV2_URID_Map* const map;     // null when the host offers no urid:map: no state, no atoms
    const LV2_URID sequenceType; // mapped here: a host's map may lock or allocate
    const std::vector<VorrikPreset> presets;
    std::vector<formats::StoredValue> storedValues;

    dsp::ProcessingChain chain;
    juce::AudioBuffer<float> work;

    std::array<const float*, numChannels> audioIn {};
    std::array<float*, numChannels> audioOut {};
    std::array<const float*, numParameters> parameterPorts {};
    std::array<float, numParameters> lastSeen {};
    const float* enabled = nullptr;
    const float* programValue = nullptr;
    float* latency = nullptr;
    LV2_Atom_Sequence* notifications = nullptr;

    ParameterValues applied;
    int program = 0;
    bool bypassed = false;
};

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    auto* map = reinterpret_cast<LV2_URID_Map*> (const_cast<char*> (featureData (features, LV2_URID__map)));
    const auto* options = reinterpret_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    if (rate <= 0.0)
        return nullptr;
    return new (std::nothrow) Plugin (rate, maxBlockFrom (options, map), map);
}

LV2_State_Status store (LV2_Handle instance, LV2_State_Store_Function storeValue, LV2_State_Handle handle,
                        uint32_t, const LV2_Feature* const*)
{
    auto& plugin = *static_cast<Plugin*> (instance);
    // The property's key and type are mapped URIs: without a map there is nothing to
    // write, and nothing lost, since the host's port values decide what plays.
    if (plugin.urids() == nullptr)
        return LV2_STATE_SUCCESS;
    return storeSettings (plugin.saved(), *plugin.urids(), storeValue, handle);
}

LV2_State_Status restore (LV2_Handle, LV2_State_Retrieve_Function, LV2_State_Handle, uint32_t, const LV2_Feature* const*)
{
    // The host sets the ports it saved; nothing in a state may play over them.
    return LV2_STATE_SUCCESS;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface stateInterface { store, restore };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
}

const LV2_Descriptor descriptor {
    SKARNEL_LV2_URI,
    instantiate,
    [] (LV2_Handle h, uint32_t port, void* data) { static_cast<Plugin*> (h)->connect (port, data); },
    [] (LV2_Handle h) { static_cast<Plugin*> (h)->activate(); },
    [] (LV2_Handle h, uint32_t n) { static_cast<Plugin*> (h)->run (n); },
    [] (LV2_Handle) {},
    [] (LV2_Handle h) { delete static_cast<Plugin*> (h); },
    extensionData,
};
} // namespace
} // namespace skarnel::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &skarnel::lv2::descriptor : nullptr;
}
