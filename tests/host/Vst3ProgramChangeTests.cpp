// Program changes as a real VST3 host makes them (Vst3SequenceHost.h: the calls Ardour 7
// makes around a program change); what must hold after every cycle is that the plug-in
// runs the values the host asked for last, and that the host's cache and the controller
// agree with it.
#include "Vst3SequenceHost.h"

using namespace skarnel::host;

namespace
{
// What the plug-in runs and what the host has cached must be 'expected'; so must what the
// controller reports once the host has shown it its own latest values (a host tells the
// processor and the controller apart, the controller in its idle time).
enum class Controller
{
    notYetTold,
    told
};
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
    constexpr int program = 8;         // "Tube Warmth": differs from the first program in most values
    constexpr double masterEdit = 0.5; // -6 dB, the first program's master: a value the host might resend stale
    enum class Edit
    {
        none,
        sameCycle,
        nextCycle
    };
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

    Vst3Module module;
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
