// The Standalone program's application: the framework's standalone window and plug-in
// holder, run by an application class of our own (the framework's hook for a custom
// standalone application) so that the program behaves as a desktop program must:
//  - logging out, a session manager and Ctrl-C end it with a signal (SIGTERM, SIGHUP,
//    SIGINT): it saves its settings as a normal close does, then exits with 128 + the
//    signal's number, as a program ended by a signal conventionally reports;
//  - without a display it says so and exits with status 1, instead of crashing while
//    placing its window;
//  - a damaged settings file is set aside and what can be read of it kept (see
//    StandaloneSettings.h), and the window says so, as it says when no audio device
//    could be opened.
// Closing the window from the window manager reaches the window's close button through
// the framework (see cmake/juce-patches/0006).
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The framework's standalone window reads these module headers from its includer.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "NoticeStrip.h"
#include "StandaloneSettings.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
#if JUCE_WINDOWS
// Windows knows no SIGHUP; Ctrl-C in a console arrives as SIGINT.
constexpr int signalsToSaveOn[] = { SIGTERM, SIGINT };
#else
constexpr int signalsToSaveOn[] = { SIGTERM, SIGINT, SIGHUP };
#endif

// How often the message thread looks for a signal that arrived.
constexpr int signalPollMilliseconds = 50;

// Set by the signal handler (which may do nothing else safely), read by the message thread.
volatile std::sig_atomic_t pendingSignal = 0;

extern "C" void noteSignal (int signalNumber)
{
    pendingSignal = signalNumber;
}

class SkarnelStandaloneApp final : public juce::JUCEApplication,
                                   private juce::Timer
{
public:
    SkarnelStandaloneApp()
    {
        settingsOptions.applicationName = getApplicationName();
        settingsOptions.filenameSuffix = ".settings";
        // Where the framework's own standalone keeps them: ~/.config on Linux; on Windows an
        // empty folder name means %APPDATA%\<application name>.
       #if JUCE_LINUX || JUCE_BSD
        settingsOptions.folderName = "~/.config";
       #endif
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const auto* display = std::getenv ("DISPLAY");
            std::cerr << getApplicationName() << " needs a graphical display, and none could be opened ("
                      << (display != nullptr && *display != '\0' ? "DISPLAY is " + std::string (display) : std::string ("DISPLAY is not set"))
                      << ")." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // Before the framework reads the settings, which it would take as empty if damaged
        // and then write over on closing.
        const auto settingsCheck = skarnel::standalone::checkSettingsFile (settingsOptions.getDefaultFile());
        if (settingsCheck.damaged)
            std::cerr << settingsCheck.message << std::endl;
        if (settingsCheck.damaged && settingsCheck.setAside == juce::File())
            settingsOptions.doNotSave = true; // what could not be set aside is not written over
        settings.setStorageParameters (settingsOptions);

       #if JUCE_WINDOWS
        for (const auto signalNumber : signalsToSaveOn)
            std::signal (signalNumber, noteSignal);
       #else
        struct sigaction action
        {};
        action.sa_handler = noteSignal;
        sigemptyset (&action.sa_mask);
        for (const auto signalNumber : signalsToSaveOn)
            sigaction (signalNumber, &action, nullptr);
       #endif
        startTimer (signalPollMilliseconds);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.getUserSettings(),
            false);
        mainWindow->setVisible (true);

        if (auto* content = mainWindow->getContentComponent())
        {
            if (settingsCheck.damaged)
                notice.show (*content, settingsCheck.message);
            if (mainWindow->getDeviceManager().getCurrentAudioDevice() == nullptr)
            {
                std::cerr << noAudioDevice << std::endl;
                notice.show (*content, noAudioDevice);
            }
        }
    }

    void shutdown() override
    {
        stopTimer();
        notice.setVisible (false);
        mainWindow = nullptr;
        settings.saveIfNeeded();
    }

    // The window's close button, the window manager's close and the signals all end here.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A dialog still open (the audio settings) is closed first, then the quit retried.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    void timerCallback() override
    {
        noticeIfTheDeviceStopped();
        if (pendingSignal == 0)
            return;
        stopTimer();
        setApplicationReturnValue (128 + (int) pendingSignal);
        systemRequestedQuit();
    }

    // A device that played and has closed under the program (a JACK server that went away)
    // is said once in the window; a device the user switches is closed and reopened within
    // one message and never seen closed here.
    void noticeIfTheDeviceStopped()
    {
        if (mainWindow == nullptr)
            return;
        auto* device = mainWindow->getDeviceManager().getCurrentAudioDevice();
        if (device != nullptr && device->isOpen() && device->isPlaying())
        {
            playingDevice = device;
            return;
        }
        if (playingDevice == nullptr || device != playingDevice)
            return;
        playingDevice = nullptr;
        const auto message = "The audio device (" + device->getTypeName() + ", " + device->getName()
                           + ") has stopped, so nothing is played. Start it again (for JACK, the JACK server) and choose it under Options > Audio/MIDI Settings.";
        std::cerr << message << std::endl;
        if (auto* content = mainWindow->getContentComponent())
            notice.show (*content, message);
    }

    static constexpr const char* noAudioDevice =
        "No audio device could be opened, so nothing is played. Choose one under Options > Audio/MIDI Settings.";

    juce::PropertiesFile::Options settingsOptions;
    juce::ApplicationProperties settings;
    skarnel::standalone::NoticeStrip notice; // before the window, which it sits in: it outlives it
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    juce::AudioIODevice* playingDevice = nullptr; // only compared, never used: it may be gone
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new SkarnelStandaloneApp();
}
