#include "DeviceWatch.h"

#if JUCE_LINUX || JUCE_BSD
#include "JackServer.h"
#endif

namespace skarnel::standalone
{
namespace
{
// How often the device is looked at, and a missing JACK server asked for: a failed
// connection to a server costs well under a millisecond.
constexpr int pollMilliseconds = 500;

constexpr const char* chooseAnother = "Options > Audio/MIDI Settings";

juce::String describe (const juce::String& type, const juce::String& name)
{
    return "(" + type + ", " + name + ")";
}
} // namespace

DeviceWatch::DeviceWatch (juce::AudioDeviceManager& managerToWatch, Reports reportsToMake)
    : manager (managerToWatch), reports (std::move (reportsToMake))
{
}

DeviceWatch::~DeviceWatch()
{
    stopTimer();
    manager.removeChangeListener (this);
}

void DeviceWatch::start()
{
    shownType = manager.getCurrentAudioDeviceType();
    manager.addChangeListener (this);

    const auto choice = manager.createStateXml();
    if (choice != nullptr && choice->getStringAttribute ("deviceType") == jackTypeName && ! jackPlays())
    {
        // JACK is the saved choice and no server ran. With client names saved, the
        // framework has opened the first other type's default device meanwhile; without
        // them it opened nothing, so that is done here, without making it the choice.
        if (manager.getCurrentAudioDevice() == nullptr && manager.getCurrentAudioDeviceType() == jackTypeName)
            for (auto* type : manager.getAvailableDeviceTypes())
                if (type->getTypeName() != jackTypeName && ! type->getDeviceNames (false).isEmpty())
                {
                    shownType = type->getTypeName();
                    manager.setCurrentAudioDeviceType (type->getTypeName(), false);
                    break;
                }
        awaitJack (choice->getStringAttribute ("audioInputDeviceName"), choice->getStringAttribute ("audioOutputDeviceName"), {});
    }

    auto* device = manager.getCurrentAudioDevice();
    if (device != nullptr && device->isPlaying())
    {
        playingDevice = device;
    }
    else
    {
        troubleSaid = true;
        reports.trouble (juce::String ("No audio device could be opened, so nothing is played. Choose one under ") + chooseAnother
                         + (jackWait.has_value() ? ", or start the JACK server: the program joins it." : "."));
    }
    startTimer (pollMilliseconds);
}

void DeviceWatch::timerCallback()
{
    auto* device = manager.getCurrentAudioDevice();
    if (device != nullptr && device->isOpen() && device->isPlaying())
    {
        if (device != playingDevice && troubleSaid)
            reportPlaying (*device, playedBefore);
        troubleSaid = false;
        playedBefore = true;
        playingDevice = device;
    }
    else if (device != nullptr && device == playingDevice)
    {
        noteStoppedDevice (*device);
    }
    else if (device != playingDevice)
    {
        playingDevice = nullptr; // closed or replaced by the user's choice
    }

    if (jackWait.has_value())
    {
        if (jackPlays() || choiceChangedSince (*jackWait))
            jackWait.reset();
        else
            tryToRejoin();
    }
}

// A device that played and has closed under the program. A device the user switches is
// closed and reopened within one message and never seen closed here.
void DeviceWatch::noteStoppedDevice (juce::AudioIODevice& device)
{
    const auto type = device.getTypeName(), name = device.getName();
    playingDevice = nullptr;
    troubleSaid = true;
    if (type != jackTypeName)
    {
        reports.trouble ("The audio device " + describe (type, name) + " has stopped, so nothing is played. Start it again and choose it under "
                         + chooseAnother + ".");
        return;
    }

    auto setup = manager.getAudioDeviceSetup();
    awaitJack (setup.inputDeviceName, setup.outputDeviceName, setup);
    // The framework's JACK device has lost its server for good and would show "0 Hz":
    // closed, the settings show no device, and choosing it there opens a new one.
    manager.closeAudioDevice();
    manager.sendChangeMessage();
    reports.trouble ("The audio device " + describe (type, name)
                     + " has stopped, so nothing is played: the JACK server has gone. The program joins it again as soon as it runs; "
                       "or choose another device under "
                     + chooseAnother + ".");
}

void DeviceWatch::awaitJack (const juce::String& inputClient, const juce::String& outputClient, juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    jackWait = JackWait { inputClient, outputClient, setup, manager.createStateXml() };
}

bool DeviceWatch::choiceChangedSince (const JackWait& wait) const
{
    const auto now = manager.createStateXml();
    if (now == nullptr || wait.choice == nullptr)
        return (now == nullptr) != (wait.choice == nullptr);
    return ! now->isEquivalentTo (wait.choice.get(), false);
}

bool DeviceWatch::jackPlays() const
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->getTypeName() == jackTypeName && device->isOpen() && device->isPlaying();
}

juce::AudioIODeviceType* DeviceWatch::jackType() const
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == jackTypeName)
            return type;
    return nullptr;
}

void DeviceWatch::tryToRejoin()
{
#if JUCE_LINUX || JUCE_BSD
    auto* type = jackType();
    const auto server = jack::findServer();
    if (type == nullptr || ! server.has_value())
        return;

    // The framework lists a type's devices once; the server is new since.
    type->scanForDevices();
    auto setup = jackWait->setup;
    setup.inputDeviceName = jackWait->inputClient.isNotEmpty() ? jackWait->inputClient : server->captureClient;
    setup.outputDeviceName = jackWait->outputClient.isNotEmpty() ? jackWait->outputClient : server->playbackClient;
    if (setup.inputDeviceName.isEmpty() && setup.outputDeviceName.isEmpty())
        return;
    for (const auto isInput : { true, false })
    {
        const auto& name = isInput ? setup.inputDeviceName : setup.outputDeviceName;
        if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
            return; // a server still starting, whose ports are not all there yet
    }

    // Not recorded as the user's choice: that is JACK already, and stays as it was saved.
    manager.closeAudioDevice();
    if (manager.getCurrentAudioDeviceType() != jackTypeName)
    {
        shownType = jackTypeName;
        manager.setCurrentAudioDeviceType (jackTypeName, false);
    }
    manager.setAudioDeviceSetup (setup, false);
    manager.sendChangeMessage(); // an open audio settings dialog shows the device again
#endif
}

// The user chose JACK in the audio settings. The framework filled in its devices from the
// list it made earlier, perhaps before the server ran, and may have opened none: the
// server's default ports are opened here, now or once it runs.
void DeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto type = manager.getCurrentAudioDeviceType();
    const auto typeChosenNow = type != shownType;
    shownType = type;
    if (typeChosenNow && type == jackTypeName && manager.getCurrentAudioDevice() == nullptr)
    {
        awaitJack ({}, {}, manager.getAudioDeviceSetup());
        tryToRejoin();
    }
}

void DeviceWatch::reportPlaying (juce::AudioIODevice& device, bool again)
{
    reports.plays ("The audio device " + describe (device.getTypeName(), device.getName()) + (again ? " plays again." : " plays."));
}
} // namespace skarnel::standalone
