// A user preset saved and loaded the way Ardour 7.3 does it (Vst3SequenceHost.h): the
// preset holds the component's and the controller's states, and loading it hands both to
// the plug-in while the host holds its process lock. The plug-in must not call back into
// the host in a way that needs that lock (Ardour would wait on itself for good), and the
// load must leave the plug-in, the host's cache, the controller and the host's own
// controls all holding the preset, whatever the host had queued before the load; a
// session saved then must reopen with the preset, and a knob turned right after the load
// must stay turned.
#include "Vst3SequenceHost.h"

#include <functional>
#include <string>

using namespace skarnel::host;

namespace
{
constexpr int program = 16;          // "Fuzz Filter": master 0 dB
constexpr int otherProgram = 3;      // "British Clean"
constexpr double masterMinus6 = 0.5; // on Master's -24..12 dB range
constexpr double masterMinus12 = 1.0 / 3.0;
constexpr int cyclesAfterLoad = 3;

struct SavedPreset
{
    UserPreset preset;
    PluginState state;
};

// A program chosen and a knob turned, saved as a user preset.
SavedPreset savePreset (Steinberg::IPluginFactory& factory)
{
    SequenceHost host (factory);
    cycles (host, 2);
    host.selectProgram (program);
    cycles (host, 10);
    host.setValue (vstIdOf ("masterVolume"), masterMinus6);
    cycles (host, 3);
    return { host.savePreset(), host.pluginState() };
}

// What the host shows on its controls must be the preset (right after the load, before any
// cycle, as a user looking at the plug-in sees it).
void expectControlsShow (SequenceHost& host, const PluginState& saved, const std::string& when)
{
    for (const auto& param : skarnel::expected::parameters)
        EXPECT_NEAR (host.control (vstIdOf (param.id)), normalised (param, saved.values.at (param.id)), 1.0e-5)
            << when << ": the host's control of " << param.id;
}

// The plug-in must run the preset, and every view of it (the host's cache, the controller,
// the host's controls) must agree.
void expectPlaysAndShows (SequenceHost& host, const PluginState& saved, const std::string& when)
{
    const auto running = host.pluginState();
    EXPECT_EQ (running.currentPreset, saved.currentPreset) << when;
    for (const auto& param : skarnel::expected::parameters)
    {
        const auto want = saved.values.at (param.id);
        const auto got = running.values.count (param.id) != 0 ? running.values.at (param.id) : -999.0;
        EXPECT_EQ (got, want) << when << ": the plug-in runs " << param.id;
        EXPECT_NEAR (host.cached (vstIdOf (param.id)), normalised (param, want), 1.0e-5) << when << ": the host's cache of " << param.id;
        EXPECT_NEAR (host.controllerValue (vstIdOf (param.id)), normalised (param, want), 1.0e-5)
            << when << ": the controller's " << param.id;
    }
    expectControlsShow (host, saved, when);
}
} // namespace

TEST (Vst3UserPreset, ALoadedPresetPlaysShowsAndReopensAsSaved)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);
    const auto saved = savePreset (*module.factory);
    ASSERT_EQ (saved.state.currentPreset, program);
    ASSERT_NEAR (saved.state.values.at ("masterVolume"), -6.0, 1.0e-6);

    // What the fresh instance went through before the load. Loaded before its first cycle,
    // the host still holds the values it queued on instantiation; loaded right after a
    // factory program or a knob, it still holds those.
    const struct
    {
        const char* name;
        std::function<void (SequenceHost&)> before;
    } cases[] = {
        { "right after insertion", [] (SequenceHost&) {} },
        { "after playing", [] (SequenceHost& h) { cycles (h, 5); } },
        { "right after a factory program", [] (SequenceHost& h) { h.selectProgram (otherProgram); } },
        { "after a factory program and playing", [] (SequenceHost& h) { h.selectProgram (otherProgram); cycles (h, 3); } },
        { "right after a knob", [] (SequenceHost& h) { h.setValue (vstIdOf ("tubeAmount"), 0.9); } },
    };
    for (const auto& c : cases)
    {
        SavedSession session;
        {
            SequenceHost host (*module.factory);
            ASSERT_TRUE (host.isReady()) << c.name;
            c.before (host);

            host.loadPreset (saved.preset);
            EXPECT_EQ (host.selfDeadlocks(), 0) << c.name << ": the plug-in asked for the host's process lock while the host held it";
            expectControlsShow (host, saved.state, std::string (c.name) + ", just loaded");

            cycles (host, cyclesAfterLoad);
            expectPlaysAndShows (host, saved.state, std::string (c.name) + ", after the load");
            session = host.save();
        }

        SequenceHost reopened (*module.factory, false);
        reopened.restore (session);
        cycles (reopened, cyclesAfterLoad);
        expectPlaysAndShows (reopened, saved.state, std::string (c.name) + ", saved and reopened");
    }
}

TEST (Vst3UserPreset, AKnobTurnedRightAfterTheLoadStaysTurned)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);
    const auto saved = savePreset (*module.factory);
    const auto master = vstIdOf ("masterVolume");

    for (const int cyclesBetween : { 0, 2 })
    {
        const auto when = "a knob " + std::to_string (cyclesBetween) + " cycles after the load";
        SequenceHost host (*module.factory);
        cycles (host, 2);
        host.loadPreset (saved.preset);
        cycles (host, cyclesBetween);
        host.setValue (master, masterMinus12);
        cycles (host, cyclesAfterLoad);

        EXPECT_NEAR (host.pluginState().values.at ("masterVolume"), -12.0, 1.0e-6) << when;
        EXPECT_NEAR (host.control (master), masterMinus12, 1.0e-9) << when << ": the host's control";
        EXPECT_NEAR (host.controllerValue (master), masterMinus12, 1.0e-9) << when << ": the controller";
        EXPECT_NEAR (host.pluginState().values.at ("dryWet"), saved.state.values.at ("dryWet"), 1.0e-6)
            << when << ": the rest of the preset";
    }
}
