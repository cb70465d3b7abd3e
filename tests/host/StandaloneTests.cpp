// The built Standalone program as a desktop session uses it: started with a saved setting,
// then ended by the window manager's close message or by the signals of a logout, a session
// manager or Ctrl-C. Each way must save its settings on the way out; without a display the
// program must say so and fail.
#include "BundlePaths.h"
#include "ChildProgram.h"
#include "ExpectedParameters.h"
#include "HostTestSupport.h"
#include "StandaloneSettingsFile.h"
#include "TestDisplay.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace skarnel::host;

namespace
{
const juce::String settingsName = productName + ".settings";

// A home folder whose settings hold a chosen program and only the Master value, dated in
// the past, so that a save shows in the file's date and in a state that holds every value.
struct Home
{
    Home()
    {
        const auto settings = settingsFile();
        EXPECT_TRUE (settings.getParentDirectory().createDirectory());
        EXPECT_TRUE (settingsHolding (5, -3.0)->writeTo (settings));
        EXPECT_TRUE (settings.setLastModificationTime (written));
    }
    ~Home() { folder.deleteRecursively(); }

    juce::File settingsFile() const { return folder.getChildFile (".config").getChildFile (settingsName); }
    juce::File damagedFile() const { return settingsFile().getSiblingFile (settingsName + ".damaged"); }
    bool savedSinceWritten() const { return settingsFile().getLastModificationTime() > written; }
    ino_t settingsInode() const
    {
        struct stat info {};
        return ::stat (settingsFile().getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }

    // The program and Master value the settings hold now.
    PluginState saved() const { return savedPluginState (settingsFile()); }

    juce::File folder = juce::File::createTempFile ("skarnel-home");
    const juce::Time written { 2001, 0, 1, 12, 0 };
};

// The built Standalone with HOME set to 'home' and DISPLAY as given (unset if empty).
struct Program
{
    Program (const juce::File& home, const std::string& display, std::vector<std::string> args = {})
        : child ([&] {
              args.insert (args.begin(), SKARNEL_STANDALONE_BINARY);
              return args;
          }(),
                 skarnel::test::ChildProgram::environmentWith ({ "HOME", "DISPLAY" }, display.empty() ? std::vector<std::string> { "HOME=" + home.getFullPathName().toStdString(), "JACK_NO_START_SERVER=1" } : std::vector<std::string> { "HOME=" + home.getFullPathName().toStdString(), "JACK_NO_START_SERVER=1", "DISPLAY=" + display }), output)
    {
    }
    ~Program() { output.deleteFile(); }

    juce::File output = juce::File::createTempFile ("skarnel-standalone.log");
    skarnel::test::ChildProgram child;
};

} // namespace

TEST (Standalone, EndedByTheWindowManagerOrASignalItSavesItsSettings)
{
    SKARNEL_REQUIRE_DISPLAY();
    const std::string display = std::getenv ("DISPLAY");
    enum class End
    {
        closeMessage,
        signal
    };
    const struct
    {
        const char* name;
        End end;
        int signalNumber;
        int exitStatus;
    } cases[] = {
        { "window manager's close", End::closeMessage, 0, 0 },
        { "SIGTERM", End::signal, SIGTERM, 128 + SIGTERM },
        { "SIGINT", End::signal, SIGINT, 128 + SIGINT },
        { "SIGHUP", End::signal, SIGHUP, 128 + SIGHUP },
    };

    // One connection of the test's own for the whole test: with no client left, a virtual
    // X server resets itself, and a program or connection that comes during the reset fails.
    TestDisplay x;
    ASSERT_NE (x.display, nullptr);
    for (const auto& c : cases)
    {
        Home home;
        Program program (home.folder, display);
        ASSERT_TRUE (program.child.started()) << c.name << ": could not start " << SKARNEL_STANDALONE_BINARY;

        Window window = 0;
        ASSERT_TRUE (skarnel::test::waitUntil ([&] { return (window = x.windowOf (program.child.processId())) != 0; },
                                               [] { juce::Thread::sleep (50); }))
            << c.name << ": waited for the program's window; it printed:\n"
            << program.child.printed();

        const auto inodeBefore = home.settingsInode();
        if (c.end == End::closeMessage)
        {
            EXPECT_TRUE (x.advertisesClose (window)) << "the window does not list WM_DELETE_WINDOW among its protocols";
            x.requestClose (window);
        }
        else
        {
            program.child.signal (c.signalNumber);
        }

        EXPECT_EQ (program.child.waitForExit(), c.exitStatus) << c.name << "; it printed:\n"
                                                              << program.child.printed();
        EXPECT_TRUE (home.savedSinceWritten()) << c.name << ": the settings were not saved";
        // Written to a temporary file and renamed over the old one, never rewritten in
        // place, so that a crash mid-save leaves the old settings whole.
        EXPECT_NE (home.settingsInode(), inodeBefore) << c.name << ": the settings file was rewritten in place";
        EXPECT_FALSE (home.damagedFile().exists()) << c.name << ": sound settings were set aside as damaged";
        // The settings held only Master; the program saves every parameter's value.
        const auto saved = home.saved();
        EXPECT_EQ (saved.values.size(), std::size (skarnel::expected::parameters))
            << c.name << ": the plug-in's state in the settings is the one written before, not one saved";
        EXPECT_EQ (saved.currentPreset, 5) << c.name;
        EXPECT_NEAR (saved.values.count ("masterVolume") ? saved.values.at ("masterVolume") : 99.0, -3.0, 1.0e-6) << c.name;
    }
}

TEST (Standalone, WithoutADisplayItSaysSoAndFails)
{
    for (const auto& args : { std::vector<std::string> {}, std::vector<std::string> { "--help" } })
    {
        Home home;
        Program program (home.folder, "", args);
        ASSERT_TRUE (program.child.started());
        EXPECT_EQ (program.child.waitForExit(), 1) << "it printed:\n"
                                                   << program.child.printed();
        EXPECT_TRUE (program.child.printed().contains ("needs a graphical display")) << program.child.printed();
        EXPECT_TRUE (program.child.printed().contains ("DISPLAY is not set")) << program.child.printed();
    }
}

// A settings file damaged by a crash mid-write, a sync tool or a hand edit: the program sets
// it aside untouched, keeps what can still be read of it, says so, and saves sound settings
// on closing instead of writing factory settings over the user's.
TEST (Standalone, ADamagedSettingsFileIsSetAsideAndWhatCanBeReadIsKept)
{
    SKARNEL_REQUIRE_DISPLAY();
    const std::string display = std::getenv ("DISPLAY");
    const struct
    {
        const char* name;
        std::function<juce::String (const juce::String&)> damage;
        int presetAfter; // 5 where the saved state was still readable, else the factory's 0
        const char* says;
    } cases[] = {
        { "its last line lost",
          [] (const juce::String& text) { return text.trimEnd().upToLastOccurrenceOf ("\n", false, false); }, 5,
          "Kept from it: the effect's program and controls." },
        { "cut inside the saved state",
          [] (const juce::String& text) { return text.substring (0, text.indexOf ("val=\"") + 40); }, 0,
          "Nothing in it could be read" },
        { "emptied", [] (const juce::String&) { return juce::String(); }, 0, "Nothing in it could be read" },
    };

    // One connection of the test's own for the whole test: with no client left, a virtual
    // X server resets itself, and a program or connection that comes during the reset fails.
    TestDisplay x;
    ASSERT_NE (x.display, nullptr);
    for (const auto& c : cases)
    {
        Home home;
        const auto damaged = c.damage (home.settingsFile().loadFileAsString());
        ASSERT_TRUE (home.settingsFile().replaceWithText (damaged)) << c.name;
        ASSERT_TRUE (home.settingsFile().setLastModificationTime (home.written));

        Program program (home.folder, display);
        ASSERT_TRUE (program.child.started()) << c.name;
        ASSERT_TRUE (skarnel::test::waitUntil ([&] { return x.windowOf (program.child.processId()) != 0; },
                                               [] { juce::Thread::sleep (50); }))
            << c.name << ": waited for the program's window; it printed:\n"
            << program.child.printed();
        program.child.signal (SIGTERM);
        EXPECT_EQ (program.child.waitForExit(), 128 + SIGTERM) << c.name << "; it printed:\n" << program.child.printed();

        EXPECT_TRUE (program.child.printed().contains ("was damaged")) << c.name << "; it printed:\n" << program.child.printed();
        EXPECT_TRUE (program.child.printed().contains (c.says)) << c.name << "; it printed:\n" << program.child.printed();
        EXPECT_TRUE (program.child.printed().contains (home.damagedFile().getFullPathName())) << c.name;
        EXPECT_EQ (home.damagedFile().loadFileAsString(), damaged) << c.name << ": the damaged file was not kept as it was";

        // The settings saved on closing are whole again, with the state the program ran.
        const auto saved = home.saved();
        EXPECT_EQ (saved.values.size(), std::size (skarnel::expected::parameters)) << c.name;
        EXPECT_EQ (saved.currentPreset, c.presetAfter) << c.name;
        if (c.presetAfter == 5)
        {
            EXPECT_NEAR (saved.values.count ("masterVolume") ? saved.values.at ("masterVolume") : 99.0, -3.0, 1.0e-6) << c.name;
        }
    }
}

// The window manager's close, sent the moment the window appears, while the program is
// still setting itself up, must end it as at any other time. Xlib reads events into a
// queue of its own whenever the program waits for a reply from the X server; an event
// that arrives then leaves nothing on the connection to wake the program's event loop,
// which without a look at that queue would wait until some other event came (here: none,
// for ever). The race is lost only now and then, so the case runs many times.
TEST (Standalone, ClosedTheMomentItsWindowAppearsItCloses)
{
    SKARNEL_REQUIRE_DISPLAY();
    const std::string display = std::getenv ("DISPLAY");
    constexpr int attempts = 12;
    // One connection of the test's own for the whole test: with no client left, a virtual
    // X server resets itself, and a program or connection that comes during the reset fails.
    TestDisplay x;
    ASSERT_NE (x.display, nullptr);
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        Home home;
        Program program (home.folder, display);
        ASSERT_TRUE (program.child.started());
        Window window = 0;
        ASSERT_TRUE (skarnel::test::waitUntil ([&] { return (window = x.windowOf (program.child.processId())) != 0 && x.advertisesClose (window); },
                                               [] { juce::Thread::sleep (1); }))
            << "attempt " << attempt << ": waited for the program's window; it printed:\n"
            << program.child.printed();
        x.requestClose (window);
        EXPECT_EQ (program.child.waitForExit(), 0) << "attempt " << attempt << ": the close was ignored; it printed:\n"
                                                   << program.child.printed();
        EXPECT_TRUE (home.savedSinceWritten()) << "attempt " << attempt << ": the settings were not saved";
    }
}

// On a machine with no sound card and no JACK server, the program runs, plays nothing, and
// must say so (in its window, and on the terminal, which is what a test can read) instead
// of leaving the user to find "<< none >>" in its settings. Where a sound card exists, the
// program opens it and there is nothing to say: the test then does not apply.
TEST (Standalone, WithNoAudioDeviceItSaysSoAndHowToChooseOne)
{
    SKARNEL_REQUIRE_DISPLAY();
    if (juce::File ("/dev/snd").exists())
        GTEST_SKIP() << "this machine has a sound card, which the program would open";

    const std::string display = std::getenv ("DISPLAY");
    TestDisplay x;
    ASSERT_NE (x.display, nullptr);
    Home home;
    // No JACK server of that name exists, so JACK offers no device either.
    const auto output = juce::File::createTempFile ("skarnel-standalone.log");
    skarnel::test::ChildProgram program (
        { SKARNEL_STANDALONE_BINARY },
        skarnel::test::ChildProgram::environmentWith ({ "HOME", "JACK_DEFAULT_SERVER" },
                                                      { "HOME=" + home.folder.getFullPathName().toStdString(), "JACK_NO_START_SERVER=1",
                                                        "JACK_DEFAULT_SERVER=skarnel-no-such-server" }),
        output);
    ASSERT_TRUE (program.started());
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return x.windowOf (program.processId()) != 0; }, [] { juce::Thread::sleep (50); }))
        << output.loadFileAsString();
    EXPECT_TRUE (skarnel::test::waitUntil ([&] { return output.loadFileAsString().contains ("No audio device could be opened"); },
                                           [] { juce::Thread::sleep (50); }))
        << output.loadFileAsString();
    EXPECT_TRUE (output.loadFileAsString().contains ("Options > Audio/MIDI Settings")) << output.loadFileAsString();
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit(), 128 + SIGTERM) << output.loadFileAsString();
    output.deleteFile();
}
