// A user preset saved and loaded the way Ardour 7.3 does it (Vst3SequenceHost.h): the
// preset holds the component's and the controller's states, and loading it hands both to
// the plug-in while the host holds its process lock. The plug-in must neither call back
// into the host in a way that needs that lock (Ardour would wait on itself for good), nor
// lose what the preset holds: after loading, it runs the saved values, and the host's
// cache and the controller show them.
#include "Vst3SequenceHost.h"

#include <string>

using namespace skarnel::host;

namespace
{
constexpr int program = 16;          // "Fuzz Filter": master 0 dB
constexpr double masterMinus6 = 0.5; // on Master's -24..12 dB range
constexpr double masterMinus12 = 1.0 / 3.0;

} // namespace

TEST (Vst3UserPreset, LoadingOneUnderTheHostsProcessLockNeitherHangsNorLosesIt)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    // A program chosen and a knob turned, saved as a user preset.
    UserPreset preset;
    PluginState saved;
    {
        SequenceHost host (*module.factory);
        ASSERT_TRUE (host.isReady());
        cycles (host, 2);
        host.selectProgram (program);
        cycles (host, 10);
        host.setValue (vstIdOf ("masterVolume"), masterMinus6);
        cycles (host, 3);
        preset = host.savePreset();
        saved = host.pluginState();
    }
    ASSERT_EQ (saved.currentPreset, program);
    ASSERT_NEAR (saved.values["masterVolume"], -6.0, 1.0e-6);

    // Loaded into fresh instances: one that has played, one loaded before its first cycle,
    // and one that had another program chosen first.
    const struct
    {
        const char* name;
        int cyclesBefore;
        int programBefore;
    } cases[] = {
        { "after playing", 5, -1 },
        { "before the first cycle", 0, -1 },
        { "after another program", 5, 3 },
    };
    for (const auto& c : cases)
    {
        SequenceHost host (*module.factory);
        ASSERT_TRUE (host.isReady()) << c.name;
        cycles (host, c.cyclesBefore);
        if (c.programBefore >= 0)
        {
            host.selectProgram (c.programBefore);
            cycles (host, 3);
        }

        host.loadPreset (preset);
        EXPECT_EQ (host.selfDeadlocks(), 0) << c.name << ": the plug-in asked for the host's process lock while the host held it";
        cycles (host, 3);

        // A knob turned right after the load is kept: nothing the plug-in reports later
        // may put the preset's value back over it.
        if (c.programBefore >= 0)
        {
            host.setValue (vstIdOf ("masterVolume"), masterMinus12);
            cycles (host, 3);
            EXPECT_NEAR (host.pluginState().values["masterVolume"], -12.0, 1.0e-6) << c.name << ": the knob turned after the load";
            host.loadPreset (preset);
            cycles (host, 3);
        }

        const auto running = host.pluginState();
        EXPECT_EQ (running.currentPreset, saved.currentPreset) << c.name;
        for (const auto& param : skarnel::expected::parameters)
        {
            const auto want = saved.values.at (param.id);
            const auto got = running.values.count (param.id) != 0 ? running.values.at (param.id) : -999.0;
            EXPECT_EQ (got, want) << c.name << ": the plug-in runs " << param.id;
            EXPECT_NEAR (host.cached (vstIdOf (param.id)), normalised (param, want), 1.0e-5) << c.name << ": the host's cache of " << param.id;
            EXPECT_NEAR (host.controllerValue (vstIdOf (param.id)), normalised (param, want), 1.0e-5)
                << c.name << ": the controller's " << param.id;
        }
    }
}
