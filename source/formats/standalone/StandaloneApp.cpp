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
//    could be opened;
//  - on Linux it prefers a running JACK server to ALSA (whose "JACK Audio Connection Kit"
//    device is a bridge into JACK with a second buffer in between), joins the server
//    again when it comes back (DeviceWatch.h), and keeps libjack's own messages off the
//    terminal (JackServer.h).
// Closing the window from the window manager reaches the window's close button through
// the framework (see cmake/juce-patches/0006).
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The framework's standalone window reads these module headers from its includer.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "DeviceWatch.h"
#include "NoticeStrip.h"
#include "StandaloneSettings.h"
#include "gui/ControlLayout.h"

#if JUCE_LINUX || JUCE_BSD
#include "JackServer.h"
#endif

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

#if JUCE_LINUX || JUCE_BSD
// The settings entry the framework keeps the audio device in, and its attributes.
constexpr const char* audioSetupKey = "audioSetup";

// Makes the saved audio device what a Linux musician expects, before the framework opens
// it. With no device saved and a JACK server running, JACK's own device type rather than
// the first type the framework lists (ALSA, whose "JACK Audio Connection Kit" device
// merely bridges into JACK). A saved JACK choice without client names (JACK chosen while
// no server ran, when the lists were empty) names the server's default ports; the
// framework would open nothing for it.
void preferJack (juce::PropertySet& settings, const std::optional<skarnel::standalone::jack::ServerDefaults>& server)
{
    if (! server.has_value())
        return;
    auto saved = settings.getXmlValue (audioSetupKey);
    if (saved == nullptr)
    {
        saved = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        saved->setAttribute ("deviceType", skarnel::standalone::DeviceWatch::jackTypeName);
    }
    else if (saved->getStringAttribute ("deviceType") != skarnel::standalone::DeviceWatch::jackTypeName
             || saved->getStringAttribute ("audioInputDeviceName").isNotEmpty()
             || saved->getStringAttribute ("audioOutputDeviceName").isNotEmpty())
    {
        return;
    }
    saved->setAttribute ("audioInputDeviceName", server->captureClient);
    saved->setAttribute ("audioOutputDeviceName", server->playbackClient);
    settings.setValue (audioSetupKey, saved.get());
}
#endif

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

#if JUCE_LINUX || JUCE_BSD
        // Before the framework first looks for JACK devices.
        skarnel::standalone::jack::quietenLibraryMessages();
        const auto jackServer = skarnel::standalone::jack::findServer();
        preferJack (*settings.getUserSettings(), jackServer);
#endif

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

#if JUCE_LINUX || JUCE_BSD
        if (skarnel::standalone::jack::libraryPresent() && ! jackServer.has_value())
            std::cerr << "no JACK server running: using ALSA" << std::endl;
#endif

        if (settingsCheck.damaged)
            showNotice (NoticeStrip::Topic::settings, settingsCheck.message, NoticeStrip::Tone::warning);
        deviceWatch = std::make_unique<skarnel::standalone::DeviceWatch> (
            mainWindow->getDeviceManager(),
            skarnel::standalone::DeviceWatch::Reports {
                [this] (const juce::String& message) {
                    std::cerr << message << std::endl;
                    showNotice (NoticeStrip::Topic::device, message, NoticeStrip::Tone::warning);
                },
                [this] (const juce::String& message) {
                    std::cerr << message << std::endl;
                    showNotice (NoticeStrip::Topic::device, message, NoticeStrip::Tone::allWell);
                } });
        deviceWatch->start();
    }

    void shutdown() override
    {
        stopTimer();
        deviceWatch = nullptr;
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
    using NoticeStrip = skarnel::standalone::NoticeStrip;

    void timerCallback() override
    {
        if (pendingSignal == 0)
            return;
        stopTimer();
        setApplicationReturnValue (128 + (int) pendingSignal);
        systemRequestedQuit();
    }

    // Notices go over the bottom of the editor (below its controls), or of the window's
    // content if it has none.
    void showNotice (NoticeStrip::Topic topic, const juce::String& message, NoticeStrip::Tone tone)
    {
        auto* content = mainWindow != nullptr ? mainWindow->getContentComponent() : nullptr;
        if (content == nullptr)
            return;
        juce::Component* host = content;
        for (auto* child : content->getChildren())
            if (dynamic_cast<juce::AudioProcessorEditor*> (child) != nullptr)
                host = child;
        notice.show (*host, topic, message, tone);
    }

    juce::PropertiesFile::Options settingsOptions;
    juce::ApplicationProperties settings;
    NoticeStrip notice { skarnel::gui::belowControlsFrom() }; // before the window, which it sits in: it outlives it
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<skarnel::standalone::DeviceWatch> deviceWatch; // after the window, whose device manager it watches
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new SkarnelStandaloneApp();
}
