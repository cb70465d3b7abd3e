// A small VST3 host written against the interfaces, with the component and the controller
// created apart and connected, that makes the calls Ardour 7 makes: a cache ("shadow") of
// every parameter starting from the declared defaults; values queued to the processor; the
// edits the controller performs, and the host's own while the plug-in runs, kept in order
// until the next process call; the processor's output changes adopted into the cache and
// pushed back to the controller between cycles; the host's own controls, which follow the
// user, the edits the controller performs and the values it is told to read back, but
// nothing else; a session saved and restored as Ardour saves and restores it, controls
// included; a user preset saved and loaded as Ardour 7.3 does, under its process lock.
#pragma once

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
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace skarnel::host
{
using namespace Steinberg;

// Host-side objects are not reference counted here: the host owns them for the whole test.
#define SKARNEL_HOST_OWNED_UNKNOWN(Interface)                                                                          \
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override                                        \
    {                                                                                                                  \
        if (FUnknownPrivate::iidEqual (queried, Interface::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid)) \
        {                                                                                                              \
            *obj = this;                                                                                               \
            return kResultOk;                                                                                          \
        }                                                                                                              \
        *obj = nullptr;                                                                                                \
        return kNoInterface;                                                                                           \
    }                                                                                                                  \
    uint32 PLUGIN_API addRef() override { return 1; }                                                                  \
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
        if (n > 0)
            std::memcpy (buffer, data.data() + position, (size_t) n);
        position += n;
        if (numRead != nullptr)
            *numRead = (int32) n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numWritten) override
    {
        numBytes = std::max<int32> (0, numBytes); // an empty state is written as nothing at all
        if ((size_t) (position + numBytes) > data.size())
            data.resize ((size_t) (position + numBytes));
        if (numBytes > 0)
            std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numWritten != nullptr)
            *numWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        position = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? position + pos
                                                                 : (int64) data.size() + pos;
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

// declared defaults; it queues to the processor every value it sets, every edit the
// controller performs, and every cached value that differs from the controller's when
// told that values changed; it adopts the processor's output changes into the cache and,
// between cycles, pushes those back to the controller.

// What Ardour keeps of a plug-in in a saved session: the last program chosen from its list
// (kept after later edits), its cache of every parameter, and the component's and the
// controller's states.
// A user preset as Ardour saves it (a .vstpreset): the component's and the controller's states.
struct UserPreset
{
    std::vector<char> componentState, controllerState;
};

struct SavedSession
{
    std::optional<int> lastProgram;
    std::map<Steinberg::Vst::ParamID, double> values, controls;
    std::vector<char> componentState, controllerState;
};

class SequenceHost : public Steinberg::Vst::IComponentHandler
{
public:
    // Instantiates the plug-in as Ardour does (component and controller connected, the
    // controller brought in line with the component) and, unless told otherwise, activates
    // it. A session being restored is activated after its state is set.
    explicit SequenceHost (Steinberg::IPluginFactory& factory, bool activateNow = true)
    {
        using namespace Steinberg;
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
            if ((param.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            {
                programId = param.id;
                programSteps = param.stepCount;
                continue; // Ardour keeps no cache of the program parameter
            }
            shadow[param.id] = param.defaultNormalizedValue;
        }

        // Bring the controller in line with the component, as hosts do on instantiation;
        // the controller answers with a restart that the host turns into queued values.
        MemoryStream state;
        component->getState (&state);
        state.rewind();
        controller->setComponentState (&state);

        // The host's controls are made once the plug-in stands, from the values it then
        // caches; only from now on do the values it is told to read back reach them (the
        // instance does not report to them while it is being built).
        controls = shadow;
        controlsConnected = true;

        auto stereo = Vst::SpeakerArr::kStereo;
        processor->setBusArrangements (&stereo, 1, &stereo, 1);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        processor->setupProcessing (setup);
        instantiated = true;
        if (activateNow)
            activate();
    }

    ~SequenceHost()
    {
        if (active)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* unknown : { (Steinberg::FUnknown*) componentPoint, (Steinberg::FUnknown*) controllerPoint, (Steinberg::FUnknown*) processor })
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

    void activate()
    {
        component->setActive (true);
        processor->setProcessing (true);
        active = true;
    }

    bool isReady() const { return instantiated && programId != Steinberg::Vst::kNoParamId && programSteps > 0; }

    // The host's program menu: the program parameter goes to the processor's queue and,
    // at once, to the controller.
    void selectProgram (int index)
    {
        const auto value = (double) index / programSteps;
        {
            const std::lock_guard<std::mutex> lock (hostLock);
            toProcessor.add (programId, value);
            lastProgram = index;
        }
        controller->setParamNormalized (programId, value);
    }

    // A control moved in the host: cached, and shown to the controller later. While the
    // plug-in runs, the value waits for the next process call behind the edits the
    // controller performed before it; before activation (a session being restored) it is
    // queued at once.
    void setValue (Steinberg::Vst::ParamID id, double normalised)
    {
        const std::lock_guard<std::mutex> lock (hostLock);
        if (active)
            forNextProcess.emplace_back (id, normalised);
        else
            toProcessor.add (id, normalised);
        shadow[id] = normalised;
        controls[id] = normalised;
        pushToController.push_back (id);
    }

    // One process call, under the process lock. Ardour's audio thread only tries the lock
    // and skips the cycle while another thread holds it; here the cycle waits, so that every
    // cycle a test asks for runs.
    void process()
    {
        const std::lock_guard<std::mutex> cycle (processLock);

        using namespace Steinberg;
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
            for (const auto& [id, value] : forNextProcess)
                toProcessor.add (id, value);
            forNextProcess.clear();

            data.inputParameterChanges = &toProcessor;
            processor->process (data);
            toProcessor.clear();

            for (int32 i = 0; i < fromProcessor.getParameterCount(); ++i)
            {
                auto* queue = fromProcessor.getParameterData (i);
                int32 offset = 0;
                Vst::ParamValue value = 0;
                if (queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultTrue
                    && shadow.count (queue->getParameterId()) != 0 && shadow[queue->getParameterId()] != value)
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
        std::vector<Steinberg::Vst::ParamID> pushes;
        {
            const std::lock_guard<std::mutex> lock (hostLock);
            pushes.swap (pushToController);
        }
        for (const auto id : pushes)
            controller->setParamNormalized (id, cached (id));
    }

    double cached (Steinberg::Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> lock (hostLock);
        return shadow[id];
    }
    double controllerValue (Steinberg::Vst::ParamID id) { return controller->getParamNormalized (id); }
    // What the host's own control for the parameter shows (and a saved session keeps).
    double control (Steinberg::Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> lock (hostLock);
        return controls[id];
    }

    PluginState pluginState()
    {
        MemoryStream state;
        component->getState (&state);
        return parseComponentState (state.bytes().data(), state.bytes().size());
    }

    // The session as Ardour writes it.
    SavedSession save()
    {
        SavedSession session;
        MemoryStream componentState, controllerState;
        component->getState (&componentState);
        controller->getState (&controllerState);
        session.componentState = componentState.bytes();
        session.controllerState = controllerState.bytes();
        const std::lock_guard<std::mutex> lock (hostLock);
        session.lastProgram = lastProgram;
        session.values = shadow;
        session.controls = controls;
        return session;
    }

    // A user preset as Ardour saves it.
    UserPreset savePreset()
    {
        MemoryStream componentState, controllerState;
        component->getState (&componentState);
        controller->getState (&controllerState);
        return { componentState.bytes(), controllerState.bytes() };
    }

    // A user preset loaded as Ardour 7.3 loads one: its process lock held (blocking) across
    // the component's state, the controller's component state and its own state, and the
    // controller given the component's state once more (Ardour's synchronize_states); then
    // the lock released. Ardour reads nothing back from the controller after that (seen in
    // Ardour 7.3 itself, with breakpoints on its VST3 host): its cache, its controls and
    // the values it queued before the load stay as they were, unless the plug-in reports.
    void loadPreset (const UserPreset& preset)
    {
        std::unique_lock<std::mutex> held (processLock);
        const ProcessLockOwner owner (*this);
        loadStates (preset.componentState, preset.controllerState);
        MemoryStream synchronised;
        component->getState (&synchronised);
        synchronised.rewind();
        controller->setComponentState (&synchronised);
    }

    // How often the plug-in called restartComponent from inside a call made under the
    // process lock: each time, Ardour 7.3's thread would have waited on itself for good.
    int selfDeadlocks() const { return deadlocks; }

    // A saved session restored into this (fresh, not yet active) instance in Ardour's
    // order: the stored values, then the plug-in's own restore (the last program on the
    // controller, the stored values again, the component and controller states), then the
    // host's controls set to what the session kept of them, then activation.
    void restore (const SavedSession& session)
    {
        for (const auto& [id, value] : session.values)
            setValue (id, value);

        if (session.lastProgram)
        {
            // Ardour computes the program's normalised value in single precision.
            const auto value = (float) *session.lastProgram / (float) programSteps;
            controller->setParamNormalized (programId, value);
            const std::lock_guard<std::mutex> lock (hostLock);
            lastProgram = session.lastProgram;
        }
        for (const auto& [id, value] : session.values)
            setValue (id, value);

        loadStates (session.componentState, session.controllerState);
        restartComponent (Steinberg::Vst::kParamValuesChanged);

        for (const auto& [id, value] : session.controls)
            setValue (id, value);

        activate();
    }

    // IComponentHandler. An edit the controller performs is cached at once, shown on the
    // host's control, pushed back to the controller between cycles and reaches the
    // processor with the next process call. Ardour takes no lock of the plug-in's for it.
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> lock (hostLock);
        if (shadow.count (id) == 0)
            return Steinberg::kResultOk;
        shadow[id] = value;
        controls[id] = value;
        forNextProcess.emplace_back (id, value);
        pushToController.push_back (id);
        return Steinberg::kResultOk;
    }
    // Told that values changed, the host takes its process lock (waiting for it, unless on
    // the audio thread) and queues every cached value that differs from the controller's.
    // Asked from the thread that holds the lock, Ardour 7.3 would wait on itself: counted,
    // and the call returns instead of hanging the test.
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        if ((flags & Steinberg::Vst::kParamValuesChanged) == 0)
            return Steinberg::kResultOk;
        if (processLockOwner.load() == std::this_thread::get_id())
        {
            ++deadlocks;
            return Steinberg::kResultOk;
        }
        const std::lock_guard<std::mutex> held (processLock);
        updateCache();
        return Steinberg::kResultOk;
    }

    SKARNEL_HOST_OWNED_UNKNOWN (Steinberg::Vst::IComponentHandler)

private:
    // Stored states handed over as Ardour's load_state does: the component's, the same to the
    // controller, then the controller's own.
    void loadStates (const std::vector<char>& componentBytes, const std::vector<char>& controllerBytes)
    {
        MemoryStream componentState, controllerState;
        componentState.write ((void*) componentBytes.data(), (Steinberg::int32) componentBytes.size(), nullptr);
        controllerState.write ((void*) controllerBytes.data(), (Steinberg::int32) controllerBytes.size(), nullptr);
        componentState.rewind();
        component->setState (&componentState);
        componentState.rewind();
        controller->setComponentState (&componentState);
        controllerState.rewind();
        controller->setState (&controllerState);
    }

    // Every cached value that differs from the controller's is adopted, queued and shown on
    // the host's controls (once they exist).
    void updateCache()
    {
        std::map<Steinberg::Vst::ParamID, double> fromController;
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
                if (controlsConnected)
                    controls[id] = value;
            }
    }

    struct ProcessLockOwner
    {
        explicit ProcessLockOwner (SequenceHost& h) : host (h) { host.processLockOwner = std::this_thread::get_id(); }
        ~ProcessLockOwner() { host.processLockOwner = std::thread::id(); }
        SequenceHost& host;
    };

    static constexpr Steinberg::int32 blockSize = 256;

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    Steinberg::Vst::ParamID programId = Steinberg::Vst::kNoParamId;
    Steinberg::int32 programSteps = 0;
    bool instantiated = false, active = false;

    // Ardour's per-plug-in process lock (not recursive), and which thread holds it.
    std::mutex processLock;
    std::atomic<std::thread::id> processLockOwner {};
    std::atomic<int> deadlocks { 0 };

    // The controller may call back from the plug-in's own message thread as well.
    std::mutex hostLock;
    std::map<Steinberg::Vst::ParamID, double> shadow, controls;
    bool controlsConnected = false;
    HostChanges toProcessor;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> forNextProcess;
    std::vector<Steinberg::Vst::ParamID> pushToController;
    std::optional<int> lastProgram;
};

// Host cycles: a process call, then the host's idle work.
inline void cycles (SequenceHost& host, int count)
{
    for (int i = 0; i < count; ++i)
    {
        host.process();
        host.idle();
    }
}

// The identifier the wrapper gives a parameter.
inline Vst::ParamID vstIdOf (const char* id)
{
    return (Vst::ParamID) juce::String (id).hashCode() & 0x7fffffffu;
}

// A plain value as the host sees it, normalised over its range and skew.
inline double normalised (const skarnel::expected::Parameter& p, double plain)
{
    const auto proportion = (plain - p.start) / (p.end - p.start);
    return p.skew == 1.0f ? proportion : std::pow (proportion, (double) p.skew);
}

// A factory program's values by parameter identifier.
inline std::map<juce::String, double> presetValues (int index)
{
    std::map<juce::String, double> values;
    for (const auto& parameter : skarnel::expected::parameters)
        values[parameter.id] = skarnel::expected::presetValue (skarnel::expected::presets[index], parameter.id);
    return values;
}
} // namespace skarnel::host
