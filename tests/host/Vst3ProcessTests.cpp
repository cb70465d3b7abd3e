// The built VST3 module driven as a host drives it, straight through its interfaces:
// component, audio processor, parameter queues and process calls on a watched thread.
#include "ExpectedParameters.h"
#include "HostTestSupport.h"
#include "RealtimeWatch.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// A host's parameter queue: one point per block here, in storage fixed in advance so the
// host side allocates nothing either.
class ParamQueue : public Vst::IParamValueQueue
{
public:
    void set (Vst::ParamID newId, Vst::ParamValue newValue, int32 newOffset)
    {
        id = newId;
        value = newValue;
        offset = newOffset;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& result) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = offset;
        result = value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;
    int32 offset = 0;
};

class ParamChanges : public Vst::IParameterChanges
{
public:
    static constexpr int capacity = 4;

    void clear() { used = 0; }
    void add (Vst::ParamID id, double value, int32 offset)
    {
        if (used < capacity)
            queues[(size_t) used++].set (id, value, offset);
    }

    int32 PLUGIN_API getParameterCount() override { return used; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::array<ParamQueue, capacity> queues;
    int used = 0;
};

// The host-side number of a parameter: the wrapper hashes the identifier and clears the
// top bit.
Vst::ParamID vstIdOf (const char* id)
{
    return (Vst::ParamID) juce::String (id).hashCode() & 0x7fffffffu;
}

constexpr Vst::ParamID bypassId = 0x62797073; // the wrapper's own bypass parameter

struct Counts
{
    int allocations = -1, locks = -1, syscalls = -1, blocks = 0;
};

// Prepares the module's processor for 'arrangement' and runs 'numBlocks' process calls
// with parameter changes and bypass switches on a watched, system-call-trapped thread.
Counts runWatched (Vst::IAudioProcessor& processor, Vst::IComponent& component, Vst::SpeakerArrangement arrangement,
                   int numBlocks)
{
    auto arrangementCopy = arrangement;
    EXPECT_EQ (processor.setBusArrangements (&arrangementCopy, 1, &arrangementCopy, 1), kResultTrue);

    constexpr int maxBlock = 256;
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, 48000.0 };
    EXPECT_EQ (processor.setupProcessing (setup), kResultOk);
    EXPECT_EQ (component.setActive (true), kResultOk);
    processor.setProcessing (true);

    const auto channels = Vst::SpeakerArr::getChannelCount (arrangement);
    std::vector<std::vector<float>> inputs ((size_t) channels, std::vector<float> (maxBlock));
    std::vector<std::vector<float>> outputs ((size_t) channels, std::vector<float> (maxBlock));
    std::vector<float*> inputPointers, outputPointers;
    for (int c = 0; c < channels; ++c)
    {
        inputPointers.push_back (inputs[(size_t) c].data());
        outputPointers.push_back (outputs[(size_t) c].data());
    }

    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = outBus.numChannels = channels;
    inBus.channelBuffers32 = inputPointers.data();
    outBus.channelBuffers32 = outputPointers.data();

    std::vector<Vst::ParamID> paramIds; // made before the watch starts
    for (const auto& parameter : skarnel::expected::parameters)
        paramIds.push_back (vstIdOf (parameter.id));

    ParamChanges changes;
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &changes;

    Counts counts;
    juce::Random random (7);
    const auto processOneBlock = [&] (int block) {
        const auto n = 1 + random.nextInt (maxBlock);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                inputs[(size_t) c][(size_t) i] = 0.5f * std::sin (0.05f * (float) (block * maxBlock + i));

        changes.clear();
        changes.add (paramIds[(size_t) random.nextInt ((int) paramIds.size())], random.nextDouble(), random.nextInt (n));
        if (block % 97 == 0)
            changes.add (bypassId, (block / 97) % 2 == 0 ? 1.0 : 0.0, 0);

        data.numSamples = n;
        processor.process (data);
    };

    // One block first, before the watch: the thread's first call into the module sets up
    // its thread-local storage once, as on any host's audio thread.
    const auto warmUp = [&] { processOneBlock (0); };
    const auto trapped = skarnel::test::runWithSyscallTrap ([&] {
        skarnel::test::RealtimeWatch watch;
        for (int block = 1; block <= numBlocks; ++block)
        {
            processOneBlock (block);
            ++counts.blocks;
        }
        counts.allocations = watch.allocations();
        counts.locks = watch.locks();
        counts.syscalls = watch.syscalls();
    },
                                                            warmUp);
    EXPECT_TRUE (trapped) << "the kernel refused the system-call filter";

    processor.setProcessing (false);
    component.setActive (false);
    return counts;
}
} // namespace

TEST (Vst3Process, TheWrapperNeitherAllocatesNorCallsTheSystemOnTheAudioThread)
{
    if (! skarnel::test::RealtimeWatch::available())
        GTEST_SKIP() << "no allocation interception in this build (sanitizer runtime, or Windows); the Linux Release build runs this";

    skarnel::host::Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    // The audio effect class: the processor half of the plug-in.
    const auto* effectId = [&]() -> const char* {
        static PClassInfo info;
        for (int32 i = 0; i < module.factory->countClasses(); ++i)
            if (module.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                return info.cid;
        return nullptr;
    }();
    ASSERT_NE (effectId, nullptr);

    for (const auto arrangement : { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono })
    {
        Vst::IComponent* component = nullptr;
        ASSERT_EQ (module.factory->createInstance (effectId, Vst::IComponent::iid, (void**) &component), kResultOk);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);
        Vst::IAudioProcessor* processor = nullptr;
        ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor), kResultOk);

        const auto counts = runWatched (*processor, *component, arrangement, 3000);
        const auto name = arrangement == Vst::SpeakerArr::kMono ? "mono" : "stereo";
        EXPECT_EQ (counts.blocks, 3000) << name;
        EXPECT_EQ (counts.allocations, 0) << name;
        EXPECT_EQ (counts.syscalls, 0) << name;
        // Locks are counted, not forbidden: the framework's wrapper takes its processor's
        // callback lock once per block (so that preparing and restoring state on other
        // threads never overlap a block) and each parameter's listener lock when a host
        // value arrives. None of them waited here: waiting would have been a system call.
        ::testing::Test::RecordProperty (std::string ("locks_per_block_") + name,
                                         std::to_string ((double) counts.locks / counts.blocks));

        processor->release();
        component->terminate();
        component->release();
    }
}
