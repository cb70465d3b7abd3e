// A user's session saved and reopened the way Ardour 7 does it (Vst3SequenceHost.h): each
// case makes the edits a user makes, saves the session, restores it into a fresh instance
// in Ardour's order (stored values, last program, stored values again, component and
// controller state, activation) and runs a few cycles. The reopened plug-in must run
// exactly what it ran when the session was saved, and the host's cache and the controller
// must show it.
#include "Vst3SequenceHost.h"

#include <functional>
#include <string>

using namespace skarnel::host;

namespace
{
constexpr int program = 16;          // "Fuzz Filter": master 0 dB, mix 0.27
constexpr double masterMinus6 = 0.5; // on Master's -24..12 dB range
constexpr double masterMinus12 = 1.0 / 3.0;


// What the reopened plug-in runs must be what it ran when saved, and the host's view
// (its cache and, after its idle work, the controller) must agree with it.
void expectRestored (SequenceHost& host, const PluginState& saved, const std::string& when)
{
    const auto running = host.pluginState();
    EXPECT_EQ (running.currentPreset, saved.currentPreset) << when;
    EXPECT_EQ (running.values.size(), saved.values.size()) << when;
    for (const auto& param : skarnel::expected::parameters)
    {
        const auto want = saved.values.count (param.id) != 0 ? saved.values.at (param.id) : -999.0;
        const auto got = running.values.count (param.id) != 0 ? running.values.at (param.id) : -999.0;
        EXPECT_EQ (got, want) << when << ": the plug-in runs " << param.id;
        EXPECT_NEAR (host.cached (vstIdOf (param.id)), normalised (param, want), 1.0e-5) << when << ": the host's cache of " << param.id;
        EXPECT_NEAR (host.controllerValue (vstIdOf (param.id)), normalised (param, want), 1.0e-5)
            << when << ": the controller's " << param.id;
    }
}
} // namespace

TEST (Vst3SessionRestore, AReopenedSessionRunsWhatWasSaved)
{
    const auto master = vstIdOf ("masterVolume");
    const struct
    {
        const char* name;
        std::function<void (SequenceHost&)> edits;
        double expectedMaster; // what the user set last, in dB
        int reopenings;
    } cases[] = {
        { "nothing changed", [] (SequenceHost&) {}, -6.0, 1 },
        { "a program only", [] (SequenceHost& h) { h.selectProgram (program); }, 0.0, 1 },
        { "a program, then a knob ten cycles later",
          [&] (SequenceHost& h) { h.selectProgram (program); cycles (h, 10); h.setValue (master, masterMinus6); }, -6.0, 1 },
        { "a program and a knob in one cycle",
          [&] (SequenceHost& h) { h.selectProgram (program); h.setValue (master, masterMinus6); }, -6.0, 1 },
        { "a knob, then a program",
          [&] (SequenceHost& h) { h.setValue (master, masterMinus12); cycles (h, 10); h.selectProgram (program); }, 0.0, 1 },
        { "a knob, saved, reopened, saved again and reopened",
          [&] (SequenceHost& h) { h.setValue (master, masterMinus12); }, -12.0, 2 },
    };

    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    for (const auto& c : cases)
    {
        // The session as saved, and what the plug-in ran then.
        SavedSession session;
        PluginState saved;
        {
            SequenceHost host (*module.factory);
            ASSERT_TRUE (host.isReady()) << c.name;
            cycles (host, 2);
            c.edits (host);
            cycles (host, 3);
            session = host.save();
            saved = host.pluginState();
        }
        // The case itself must have made what it means to, or the restore proves nothing.
        ASSERT_NEAR (saved.values["masterVolume"], c.expectedMaster, 1.0e-6) << c.name;

        for (int reopening = 1; reopening <= c.reopenings; ++reopening)
        {
            const auto when = std::string (c.name) + ", reopening " + std::to_string (reopening);
            SequenceHost host (*module.factory, false);
            host.restore (session);
            cycles (host, 3);
            expectRestored (host, saved, when);
            session = host.save();
        }
    }
}
