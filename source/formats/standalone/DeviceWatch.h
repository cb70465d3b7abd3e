// Watches the Standalone's audio device from the message thread and keeps what the user
// is told about it true:
//  - a device that stops under the program (a JACK server that went away) is said once,
//    and the dead device is closed, so that the audio settings show no device and
//    choosing it there opens it anew;
//  - while JACK is the chosen device type and no JACK device plays (the server went
//    away, or was not running when the program started or when JACK was chosen), the
//    server is asked for every half second, and once it runs the chosen JACK device (or
//    the server's default ports, where none is named) is opened again, with the
//    framework's connections to it, without the user doing anything;
//  - once audio flows, the notice about the device goes, and the window says it plays.
// Anything the user chooses in the audio settings meanwhile wins over the waiting.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>

namespace skarnel::standalone
{
class DeviceWatch final : private juce::Timer,
                          private juce::ChangeListener
{
public:
    struct Reports
    {
        std::function<void (const juce::String&)> trouble; // the device plays nothing: why, and what to do
        std::function<void (const juce::String&)> plays;   // the device plays (again)
    };

    DeviceWatch (juce::AudioDeviceManager& manager, Reports reports);
    ~DeviceWatch() override;

    // Starts watching a device manager the framework has just set up. Where JACK is the
    // saved choice and no server ran, another device type has been (or is here) opened
    // meanwhile, and the server is awaited.
    void start();

    static constexpr const char* jackTypeName = "JACK";

private:
    // The JACK device to open once a server runs: its client names (empty: the server's
    // default), the rest of its setup, and the user's choice as it stood when the wait
    // began (a different choice ends it).
    struct JackWait
    {
        juce::String inputClient, outputClient;
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        std::unique_ptr<juce::XmlElement> choice;
    };

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void noteStoppedDevice (juce::AudioIODevice& device);
    void awaitJack (const juce::String& inputClient, const juce::String& outputClient, juce::AudioDeviceManager::AudioDeviceSetup setup);
    bool choiceChangedSince (const JackWait& wait) const;
    bool jackPlays() const;
    void tryToRejoin();
    juce::AudioIODeviceType* jackType() const;
    void reportPlaying (juce::AudioIODevice& device, bool again);

    juce::AudioDeviceManager& manager;
    Reports reports;
    std::optional<JackWait> jackWait;
    juce::AudioIODevice* playingDevice = nullptr; // only compared, never used: it may be gone
    juce::String shownType;                       // the device type as last seen
    bool troubleSaid = false;                     // a notice about the device stands
    bool playedBefore = false;
};
} // namespace skarnel::standalone
