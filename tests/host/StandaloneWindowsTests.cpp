// The built Standalone program on Windows, as a user ends it: started with a saved setting,
// then closed with its window's close (WM_CLOSE, what the title bar's button and Alt+F4
// send). It must save its settings where Windows programs keep them, under %APPDATA%.
// The Linux build's tests (tests/host/StandaloneTests.cpp) also end it with POSIX signals
// and without a display, neither of which Windows has.
#include "BundlePaths.h"
#include "ExpectedParameters.h"
#include "HostTestSupport.h"
#include "StandaloneSettingsFile.h"

#include <iterator>
#include <string>
#include <windows.h>

using namespace skarnel::host;

namespace
{
// The program's settings file, as the framework names it on Windows:
// %APPDATA%\<product>\<product>.settings. Windows looks the folder up for the user, not
// in the environment, so the test uses the real one: a file already there is kept aside
// and put back at the end. The test writes settings holding a chosen program and only the
// Master value, dated in the past, so that a save shows in the date and in a full state.
struct Settings
{
    Settings()
    {
        if (file.existsAsFile())
            EXPECT_TRUE (file.moveFileTo (keptAside));
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (settingsHolding (5, -3.0)->writeTo (file));
        EXPECT_TRUE (file.setLastModificationTime (written));
    }
    ~Settings()
    {
        file.deleteFile();
        if (keptAside.existsAsFile())
            keptAside.moveFileTo (file);
    }

    bool savedSinceWritten() const { return file.getLastModificationTime() > written; }

    PluginState saved() const { return savedPluginState (file); }

    const juce::File file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile (productName)
                                .getChildFile (productName + ".settings");
    const juce::File keptAside = file.getSiblingFile (file.getFileName() + ".kept-by-test");
    const juce::Time written { 2001, 0, 1, 12, 0 };
};

// The built program, started as Explorer starts it; killed at the end if still running.
struct Program
{
    Program()
    {
        const auto commandLine = "\"" + juce::File (SKARNEL_STANDALONE_BINARY).getFullPathName() + "\"";
        std::wstring writable (commandLine.toWideCharPointer()); // CreateProcessW may write to it
        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        started = CreateProcessW (nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0;
    }
    ~Program()
    {
        if (! started)
            return;
        if (WaitForSingleObject (process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess (process.hProcess, 99);
        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
    }

    // The program's main window: visible, top level, titled with the product's name.
    HWND window() const
    {
        struct Search
        {
            DWORD processId;
            HWND found;
        } search { process.dwProcessId, nullptr };
        EnumWindows ([] (HWND candidate, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<Search*> (context);
            DWORD owner = 0;
            GetWindowThreadProcessId (candidate, &owner);
            wchar_t title[256] {};
            GetWindowTextW (candidate, title, (int) std::size (title));
            if (owner == s.processId && IsWindowVisible (candidate) && juce::String (title) == productName)
            {
                s.found = candidate;
                return FALSE;
            }
            return TRUE;
        },
                     reinterpret_cast<LPARAM> (&search));
        return search.found;
    }

    // The exit code, or -1 if it is still running at the deadline.
    int waitForExit() const
    {
        if (WaitForSingleObject (process.hProcess, (DWORD) skarnel::test::waitDeadlineMilliseconds) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess (process.hProcess, &code);
        return (int) code;
    }

    PROCESS_INFORMATION process {};
    bool started = false;
};
} // namespace

TEST (Standalone, ClosedByItsWindowItSavesItsSettingsUnderAppData)
{
    Settings settings;
    Program program;
    ASSERT_TRUE (program.started) << "could not start " << SKARNEL_STANDALONE_BINARY << ", error " << GetLastError();

    HWND window = nullptr;
    ASSERT_TRUE (skarnel::test::waitUntil ([&] { return (window = program.window()) != nullptr; },
                                           [] { juce::Thread::sleep (50); }))
        << "waited for the program's window";
    PostMessageW (window, WM_CLOSE, 0, 0);

    EXPECT_EQ (program.waitForExit(), 0);
    EXPECT_TRUE (settings.savedSinceWritten()) << "the settings were not saved: " << settings.file.getFullPathName();
    // The settings held only Master; the program saves every parameter's value.
    const auto saved = settings.saved();
    EXPECT_EQ (saved.values.size(), std::size (skarnel::expected::parameters))
        << "the plug-in's state in the settings is the one written before, not one saved";
    EXPECT_EQ (saved.currentPreset, 5);
    EXPECT_NEAR (saved.values.count ("masterVolume") ? saved.values.at ("masterVolume") : 99.0, -3.0, 1.0e-6);
}
