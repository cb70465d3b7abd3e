// Program changes as a real VST3 host makes them, with the component and the controller
// apart: the host keeps its own cache of every parameter, queues its values to the
// processor, adopts the processor's output changes, and pushes its cache back to the
// controller between cycles. The call sequences are those Ardour 7 makes around a
// program change; what must hold after every cycle is that the plug-in runs the values
// the host asked for last, and that the host's cache and the controller agree with it.
#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace Steinberg;

namespace
{
// Host-side objects are not reference counted here: the host owns them for the whole test.
#define SKARNEL_HOST_OWNED_UNKNOWN(Interface)                                            \
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override         \
    {                                                                                  \
        if (FUnknownPrivate::iidEqual (queried, Interface::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid)) \
        {                                                                              \
            *obj = this;                                                               \
            return kResultOk;                                                          \
        }                                                                              \
        *obj = nullptr;                                                                \
        return kNoInterface;                                                           \
    }                                                                                  \
    uint32 PLUGIN_API addRef() override { return 1; }                                  \
    uint32 PLUGIN_API release() override { return 1; }

// A point at an offset that already has one replaces it, as Ardour's and the SDK's queues do.
class HostQueue : public Vst::IParamValueQueue
{
public:
    explicit HostQueue (Vst::ParamID paramId) : id (paramId) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        auto it = std::find_if (points.begin(), points.end(), [&] (const auto& p) { return p.first >= offset; });
        if (it != points.end() && it->first == offset)
            it->second = value;
        else
            it = points.insert (it, { offset, value });
        index = (int32) (it - points.begin());
        return kResultTrue;
    }

    SKARNEL_HOST_OWNED_UNKNOWN (Vst::IParamValueQueue)

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class HostChanges : public Vst::IParameterChanges
{
public:
    void clear() { queues.clear(); }
    void add (Vst::ParamID id, double value)
    {
        int32 index = 0;
        addParameterData (id, index)->addPoint (0, value, index);
    }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[(size_t) index].get() : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i]->getParameterId() == id)
            {
                index = (int32) i;
                return queues[i].get();
            }
        index = (int32) queues.size();
        queues.push_back (std::make_unique<HostQueue> (id));
        return queues.back().get();
    }

    SKARNEL_HOST_OWNED_UNKNOWN (Vst::IParameterChanges)

private:
    std::vector<std::unique_ptr<HostQueue>> queues;
};

class MemoryStream : public IBStream
{
public:
    void rewind() { position = 0; }
    const std::vector<char>& bytes() const { return data; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numRead) override
    {
        const auto n = std::max<int64> (0, std::min<int64> (numBytes, (int64) data.size() - position));
        std::memcpy (buffer, data.data() + position, (size_t) n);
        position += n;
        if (numRead != nullptr)
            *numRead = (int32) n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numWritten) override
    {
        if ((size_t) (position + numBytes) > data.size())
            data.resize ((size_t) (position + numBytes));
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numWritten != nullptr)
            *numWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        position = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? position + pos : (int64) data.size() + pos;
        position = std::clamp<int64> (position, 0, (int64) data.size());
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    SKARNEL_HOST_OWNED_UNKNOWN (IBStream)

private:
    std::vector<char> data;
    int64 position = 0;
};

// The host. Like Ardour it keeps a cache ("shadow") of every parameter, starting from the
// declared defaults; it queues to the processor every value it sets, every edit the
// controller performs, and every cached value that differs from the controller's when
// told that values changed; it adopts the processor's output changes into the cache and,
// between cycles, pushes those back to the controller.
class SequenceHost : public Vst::IComponentHandler
{
public:
    explicit SequenceHost (IPluginFactory& factory)
    {
        PClassInfo info {};
        for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;
        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);

        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller->initialize (nullptr) != kResultOk)
            return;

        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (this);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo param {};
            controller->getParameterInfo (i, param);
            shadow[param.id] = param.defaultNormalizedValue;
            if ((param.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                programId = param.id;
                programSteps = param.stepCount;
            }
        }

        // Bring the controller in line with the component, as hosts do on instantiation;
        // the controller answers with a restart that the host turns into queued values.
        MemoryStream state;
        component->getState (&state);
        state.rewind();
        controller->setComponentState (&state);

        auto stereo = Vst::SpeakerArr::kStereo;
        processor->setBusArrangements (&stereo, 1, &stereo, 1);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);
        ready = true;
    }

    ~SequenceHost()
    {
        if (ready)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* unknown : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint, (FUnknown*) processor })
            if (unknown != nullptr)
                unknown->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool isReady() const { return ready && programId != Vst::kNoParamId && programSteps > 0; }

    // The host's program menu: the program parameter goes to the processor's queue and,
    // at once, to the controller.
    void selectProgram (int index)
    {
        const auto value = (double) index / programSteps;
        {
            const std::lock_guard<std::mutex> lock (hostLock);
            toProcessor.add (programId, value);
        }
        controller->setParamNormalized (programId, value);
    }

    // A control moved in the host: cached, queued, and shown to the controller later.
    void setValue (Vst::ParamID id, double normalised)
    {
        const std::lock_guard<std::mutex> lock (hostLock);
        toProcessor.add (id, normalised);
        shadow[id] = normalised;
        pushToController.push_back (id);
    }

    // One process call.
    void process()
    {
        std::vector<float> left (blockSize, 0.1f), right (blockSize, -0.1f);
        float* channels[] = { left.data(), right.data() };
        Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = out.channelBuffers32 = channels;

        HostChanges fromProcessor;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.outputParameterChanges = &fromProcessor;
        {
            const std::lock_guard<std::mutex> lock (hostLock);
            data.inputParameterChanges = &toProcessor;
            processor->process (data);
            toProcessor.clear();

            for (int32 i = 0; i < fromProcessor.getParameterCount(); ++i)
            {
                auto* queue = fromProcessor.getParameterData (i);
                int32 offset = 0;
                Vst::ParamValue value = 0;
                if (queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultTrue
                    && shadow[queue->getParameterId()] != value)
                {
                    shadow[queue->getParameterId()] = value;
                    pushToController.push_back (queue->getParameterId());
                }
            }
        }

    }

    // The host's idle work between cycles: its cache, where it changed, to the controller.
    void idle()
    {
        std::vector<Vst::ParamID> pushes;
        {
            const std::lock_guard<std::mutex> lock (hostLock);
            pushes.swap (pushToController);
        }
        for (const auto id : pushes)
            controller->setParamNormalized (id, cached (id));
    }

    double cached (Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> lock (hostLock);
        return shadow[id];
    }
    double controllerValue (Vst::ParamID id) { return controller->getParamNormalized (id); }

    skarnel::host::PluginState pluginState()
    {
        MemoryStream state;
        component->getState (&state);
        return skarnel::host::parseComponentState (state.bytes().data(), state.bytes().size());
    }

    // IComponentHandler
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> lock (hostLock);
        shadow[id] = value;
        toProcessor.add (id, value);
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) == 0)
            return kResultOk;
        std::map<Vst::ParamID, double> fromController;
        {
            const std::lock_guard<std::mutex> lock (hostLock);
            for (const auto& entry : shadow)
                fromController[entry.first] = 0.0;
        }
        for (auto& entry : fromController)
            entry.second = controller->getParamNormalized (entry.first);

        const std::lock_guard<std::mutex> lock (hostLock);
        for (const auto& [id, value] : fromController)
            if (shadow[id] != value)
            {
                shadow[id] = value;
                toProcessor.add (id, value);
            }
        return kResultOk;
    }

    SKARNEL_HOST_OWNED_UNKNOWN (Vst::IComponentHandler)

private:
    static constexpr int32 blockSize = 256;

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::ParamID programId = Vst::kNoParamId;
    int32 programSteps = 0;
    bool ready = false;

    // The controller may call back from the plug-in's own message thread as well.
    std::mutex hostLock;
    std::map<Vst::ParamID, double> shadow;
    HostChanges toProcessor;
    std::vector<Vst::ParamID> pushToController;
};

Vst::ParamID vstIdOf (const char* id)
{
    return (Vst::ParamID) juce::String (id).hashCode() & 0x7fffffffu;
}

double normalised (const skarnel::expected::Parameter& p, double plain)
{
    const auto proportion = (plain - p.start) / (p.end - p.start);
    return p.skew == 1.0f ? proportion : std::pow (proportion, (double) p.skew);
}

std::map<juce::String, double> presetValues (int index)
{
    const auto& p = skarnel::expected::presets[index];
    return { { "tubeAmount", p.tube },   { "mechAmount", p.mech },     { "distEnable", p.dist ? 1 : 0 },
             { "filterCutoff", p.cutoff }, { "filterReso", p.reso },  { "filterEnable", p.filter ? 1 : 0 },
             { "compAmount", p.comp },   { "phatMode", p.phat ? 1 : 0 }, { "compEnable", p.compOn ? 1 : 0 },
             { "masterVolume", p.master }, { "dryWet", p.mix } };
}

// What the plug-in runs and what the host has cached must be 'expected'; so must what the
// controller reports once the host has shown it its own latest values (a host tells the
// processor and the controller apart, the controller in its idle time).
enum class Controller { notYetTold, told };
void expectInStep (SequenceHost& host, const std::map<juce::String, double>& expected, int program,
                   Controller controller, const std::string& when)
{
    const auto state = host.pluginState();
    EXPECT_EQ (state.currentPreset, program) << when;
    for (const auto& param : skarnel::expected::parameters)
    {
        const auto want = expected.at (param.id);
        const auto running = state.values.count (param.id) != 0 ? state.values.at (param.id) : -999.0;
        EXPECT_NEAR (running, want, 1.0e-4 * std::max (1.0, std::abs (want))) << when << ": the plug-in runs " << param.id;
        EXPECT_NEAR (host.cached (vstIdOf (param.id)), normalised (param, want), 1.0e-5) << when << ": the host's cache of " << param.id;
        if (controller == Controller::told)
        {
            EXPECT_NEAR (host.controllerValue (vstIdOf (param.id)), normalised (param, want), 1.0e-5)
                << when << ": the controller's " << param.id;
        }
    }
}
} // namespace

TEST (Vst3ProgramChange, TheHostsLastRequestWinsAroundAProgramChange)
{
    constexpr int program = 8;   // "Tube Warmth": differs from the first program in most values
    constexpr double masterEdit = 0.5; // -6 dB, the first program's master: a value the host might resend stale
    enum class Edit { none, sameCycle, nextCycle };
    const struct
    {
        const char* name;
        bool programBeforeFirstProcess;
        Edit edit;
    } cases[] = {
        { "program before the first process", true, Edit::none },
        { "program after the first process", false, Edit::none },
        { "program and a value before the first process", true, Edit::sameCycle },
        { "program and a value in the same cycle", false, Edit::sameCycle },
        { "program, then a value in the next cycle", false, Edit::nextCycle },
    };

    skarnel::host::Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    for (const auto& c : cases)
    {
        SequenceHost host (*module.factory);
        ASSERT_TRUE (host.isReady()) << c.name;

        if (! c.programBeforeFirstProcess)
        {
            host.process();
            host.idle();
            expectInStep (host, presetValues (0), 0, Controller::told, std::string (c.name) + ", first cycle");
        }

        auto expected = presetValues (program);
        host.selectProgram (program);
        if (c.edit == Edit::sameCycle)
        {
            host.setValue (vstIdOf ("masterVolume"), masterEdit);
            expected["masterVolume"] = -6.0;
        }
        for (int cycle = 1; cycle <= 3; ++cycle)
        {
            // Checked as the block was processed, and again after the host's idle work.
            const auto when = std::string (c.name) + ", cycle " + std::to_string (cycle) + " after the change";
            host.process();
            expectInStep (host, expected, program, Controller::notYetTold, when + ", in the block");
            host.idle();
            expectInStep (host, expected, program, Controller::told, when + ", after the host's idle work");
            if (c.edit == Edit::nextCycle && cycle == 1)
            {
                host.setValue (vstIdOf ("masterVolume"), masterEdit);
                expected["masterVolume"] = -6.0;
            }
        }
    }
}
