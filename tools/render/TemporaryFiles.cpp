#include "TemporaryFiles.h"
#include "Failure.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skarnel::render
{
namespace
{
// The temporary files a signal must remove: fixed storage that the handler can read
// without allocating. A run has at most the audio file and the plot's picture open.
constexpr int maxTemporaryFiles = 4;
std::array<char[PATH_MAX], maxTemporaryFiles> temporaryPaths {};
std::array<volatile std::sig_atomic_t, maxTemporaryFiles> temporaryInUse {};

constexpr int cleanedSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

// How many files this run has finished (moved into place), for the handler's last word;
// and whether standard error is a terminal, where a progress line may be standing.
volatile std::sig_atomic_t filesFinished = 0;
bool errorsToTerminal = false;

// Only write(), which a signal handler may call.
void say (const char* text) noexcept
{
    const auto ignored = write (STDERR_FILENO, text, std::strlen (text));
    (void) ignored;
}

extern "C" void removeTemporariesAndEnd (int signalNumber)
{
    for (int i = 0; i < maxTemporaryFiles; ++i)
        if (temporaryInUse[(size_t) i] != 0)
            unlink (temporaryPaths[(size_t) i]);
    if (errorsToTerminal)
        say ("\n");
    say (filesFinished == 0 ? "skarnel-render: interrupted; nothing was written\n"
                            : "skarnel-render: interrupted; the file being written was removed, the files finished before it are kept\n");
    // End the way the signal would have ended the program.
    signal (signalNumber, SIG_DFL);
    raise (signalNumber);
}

int remember (const juce::String& path) noexcept
{
    const auto* bytes = path.toRawUTF8();
    if (std::strlen (bytes) >= PATH_MAX)
        return -1;
    for (int i = 0; i < maxTemporaryFiles; ++i)
        if (temporaryInUse[(size_t) i] == 0)
        {
            std::strcpy (temporaryPaths[(size_t) i], bytes);
            temporaryInUse[(size_t) i] = 1;
            return i;
        }
    return -1;
}

void forget (int slot) noexcept
{
    if (slot >= 0)
        temporaryInUse[(size_t) slot] = 0;
}

// The start of this program's temporary names for 'target': ".NAME." with NAME cut short
// where the whole (".NAME.XXXXXX") would pass the longest name the folder allows.
juce::String temporaryPrefix (const juce::File& target)
{
    constexpr int suffixBytes = 6, punctuationBytes = 2;
    const auto longest = (int) pathconf (target.getParentDirectory().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    auto name = target.getFileName();
    const auto room = (longest > 0 ? longest : NAME_MAX) - suffixBytes - punctuationBytes;
    while ((int) name.getNumBytesAsUTF8() > room)
        name = name.dropLastCharacters (1);
    return "." + name + ".";
}

// Whether 'name' is one of this program's temporary names with 'prefix': ".NAME.XXXXXX".
bool isTemporaryNameFor (const juce::String& name, const juce::String& prefix)
{
    return name.startsWith (prefix) && name.length() == prefix.length() + 6
        && name.substring (prefix.length()).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// Removes temporary files of the target's naming that no live run holds locked: a run
// that was killed (SIGKILL, a power cut) left them. A file a minute old or younger is left
// alone too, so that one another run is creating this moment is never taken for stale.
void removeStaleTemporaries (const juce::File& target)
{
    constexpr int minimumAgeSeconds = 60;
    const auto folder = target.getParentDirectory().getFullPathName();
    const auto prefix = temporaryPrefix (target);
    auto* listing = opendir (folder.toRawUTF8());
    if (listing == nullptr)
        return;
    while (const auto* entry = readdir (listing))
    {
        if (! isTemporaryNameFor (juce::String::fromUTF8 (entry->d_name), prefix))
            continue;
        const auto path = folder + "/" + juce::String::fromUTF8 (entry->d_name);
        const auto probe = open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (probe < 0)
            continue;
        struct stat status = {};
        if (fstat (probe, &status) == 0 && S_ISREG (status.st_mode) && time (nullptr) - status.st_mtime > minimumAgeSeconds
            && flock (probe, LOCK_EX | LOCK_NB) == 0)
            unlink (path.toRawUTF8());
        close (probe);
    }
    closedir (listing);
}

void syncFolderOf (const juce::File& target)
{
    const auto folder = open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return;
    fsync (folder);
    close (folder);
}
} // namespace

void removeTemporaryFilesOnSignals()
{
    errorsToTerminal = isatty (STDERR_FILENO) != 0;
    struct sigaction action = {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset (&action.sa_mask);
    for (const auto signalNumber : cleanedSignals)
        sigaddset (&action.sa_mask, signalNumber); // one cleanup at a time
    for (const auto signalNumber : cleanedSignals)
        sigaction (signalNumber, &action, nullptr);
}

TemporaryFile::TemporaryFile (const juce::File& destination) : target (destination)
{
    removeStaleTemporaries (target);

    auto pattern = target.getParentDirectory().getChildFile (temporaryPrefix (target) + "XXXXXX").getFullPathName().toStdString();
    // Signals wait while the name is created and listed, so none can leave it behind.
    sigset_t blocked, previous;
    sigemptyset (&blocked);
    for (const auto signalNumber : cleanedSignals)
        sigaddset (&blocked, signalNumber);
    sigprocmask (SIG_BLOCK, &blocked, &previous);
    writable = mkostemp (pattern.data(), O_CLOEXEC);
    const auto error = errno;
    if (writable >= 0)
    {
        // Kept byte for byte: juce::String's std::string constructor would read each byte
        // as a Latin-1 character and so name another file when the name is not UTF-8.
        temporaryPath = juce::String::fromUTF8 (pattern.c_str());
        slot = remember (temporaryPath);
    }
    sigprocmask (SIG_SETMASK, &previous, nullptr);
    if (writable < 0)
        throw Failure { outputError, "cannot write in " + target.getParentDirectory().getFullPathName() + ": " + systemReason (error) };

#ifndef _WIN32
    // Held until the file is moved or removed (the duplicate keeps it after the caller has
    // closed the writable descriptor): a later run sees that the file is not stale. (On
    // Windows an open file cannot be renamed, and needs no lock: nothing removes a file
    // that another process holds open there.)
    flock (writable, LOCK_EX | LOCK_NB);
    lock = dup (writable);
#endif

    // A replaced file keeps its mode and, where the system allows, its owner; a new one
    // gets the mode new files get.
    struct stat existing = {};
    if (stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
    {
        fchmod (writable, existing.st_mode & 07777);
        if (fchown (writable, existing.st_uid, existing.st_gid) != 0)
            fchmod (writable, existing.st_mode & 0777); // set-id bits only with the owner kept
    }
    else
    {
        const auto mask = umask (0);
        umask (mask);
        fchmod (writable, 0666 & ~mask);
    }
}

TemporaryFile::~TemporaryFile()
{
    discard();
}

int TemporaryFile::moveIntoPlace (bool replaceExisting) noexcept
{
    const auto* from = temporaryPath.toRawUTF8();
    const auto to = target.getFullPathName();
    if (replaceExisting)
    {
#ifdef _WIN32
        if (replacingRename (from, to.toRawUTF8()) != 0) // Windows' rename never replaces
#else
        if (std::rename (from, to.toRawUTF8()) != 0)
#endif
            return errno;
    }
    else if (renameat2 (AT_FDCWD, from, AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) != 0)
    {
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // A file system without the no-replace rename: a new link fails the same way when
        // the name exists.
        if (link (from, to.toRawUTF8()) != 0)
            return errno;
        unlink (from);
    }
    syncFolderOf (target);
    forget (slot);
    slot = -1;
    filesFinished = filesFinished + 1;
    temporaryPath.clear();
    discard();
    return 0;
}

void TemporaryFile::discard() noexcept
{
    if (writable >= 0)
        close (writable);
    writable = -1;
    if (temporaryPath.isNotEmpty())
        unlink (temporaryPath.toRawUTF8());
    temporaryPath.clear();
    forget (slot);
    slot = -1;
    if (lock >= 0)
        close (lock);
    lock = -1;
}
} // namespace skarnel::render
