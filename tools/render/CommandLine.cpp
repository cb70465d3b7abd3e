#include "CommandLine.h"
#include "Failure.h"

#include <sys/stat.h>

namespace skarnel::render
{
namespace
{
// Whether the input at 'path' can be read only once: standard input, or a path that is a
// pipe, a FIFO or a device rather than a file.
bool isReadOnce (const juce::String& path)
{
    struct stat status = {};
    return path == "-" || (stat (path.toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode) && ! S_ISDIR (status.st_mode));
}
} // namespace

Options parseCommandLine (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    bool optionsEnded = false; // after "--", every argument is a file
    for (int i = 0; i < args.size(); ++i)
    {
        if (optionsEnded)
        {
            positional.add (args[i]);
            continue;
        }
        // "--name=value" stands for "--name value", as many programs take it.
        const auto attached = args[i].startsWith ("--") && args[i].containsChar ('=');
        const auto a = attached ? args[i].upToFirstOccurrenceOf ("=", false, false) : args[i];
        bool attachedUsed = false;
        const auto value = [&]() -> juce::String {
            if (attached)
            {
                attachedUsed = true;
                return args[i].fromFirstOccurrenceOf ("=", false, false);
            }
            if (i + 1 >= args.size())
                throw Failure { usageError, a + " needs a value" };
            return args[++i];
        };
        const auto renderOption = [&o] { ++o.renderOptions; };

        // clang-format off
        if (a == "--") optionsEnded = true;
        else if (a == "--demo") o.demo = true;
        else if (a == "--bypass") o.bypass = true, renderOption();
        else if (a == "--force") o.force = true, renderOption();
        else if (a == "--no-dither") o.noDither = true, renderOption();
        else if (a == "--list-presets") o.listPresets = true;
        else if (a == "--list-params") o.listParams = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--preset") o.presetText = value(), renderOption();
        else if (a == "--set") o.settings.add (value()), renderOption();
        else if (a == "--plot") o.plot = value(), renderOption();
        else if (a == "--all-presets") o.allPresetsDir = value();
        else if (a == "--block" || a == "--bits")
        {
            const auto text = value();
            renderOption();
            const auto allowed = a == "--block" ? juce::String ("from 1 to 65536") : juce::String ("16, 24 or 32");
            const auto digits = text.startsWith ("-") ? text.substring (1) : text;
            if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
                throw Failure { usageError, a + " takes a whole number " + allowed + ", got \"" + text + "\"" };
            const auto number = digits.length() > 6 || text.startsWith ("-") ? -1 : text.getIntValue();
            if (a == "--block" ? (number < 1 || number > 65536) : (number != 16 && number != 24 && number != 32))
                throw Failure { usageError, a + " must be " + allowed + ", got " + text };
            (a == "--block" ? o.blockSize : o.bits) = number;
        }
        else if (a.startsWith ("-") && a != "-")
            throw Failure { usageError, "unknown option " + a + " (see --help)" };
        else positional.add (a);
        // clang-format on
        if (attached && ! attachedUsed)
            throw Failure { usageError, a + " takes no value, got \"" + args[i] + "\"" };
    }

    const auto infoModes = (o.listPresets ? 1 : 0) + (o.listParams ? 1 : 0) + (o.help ? 1 : 0) + (o.version ? 1 : 0);
    if (infoModes > 0)
    {
        if (infoModes > 1 || o.renderOptions > 0 || o.demo || o.allPresetsDir.isNotEmpty() || ! positional.isEmpty())
            throw Failure { usageError, "--list-presets, --list-params, --version and --help take nothing else" };
        return o;
    }

    if (o.presetText && o.presetText->trim().isEmpty())
        throw Failure { usageError, "--preset needs a name or an index from 0 (see --list-presets)" };
    if (o.allPresetsDir.isNotEmpty() && o.presetText)
        throw Failure { usageError, "--preset cannot be combined with --all-presets, which renders every preset" };
    if (o.allPresetsDir.isNotEmpty() && o.plot.isNotEmpty())
        throw Failure { usageError, "--plot draws one render and cannot be combined with --all-presets" };

    const auto wanted = (o.demo ? 0 : 1) + (o.allPresetsDir.isEmpty() ? 1 : 0);
    if (positional.size() != wanted)
        throw Failure { usageError, "expected " + juce::String (wanted) + " file argument(s), got " + juce::String (positional.size()) + " (see --help)" };

    if (! o.demo)
        o.input = positional[0];
    if (o.allPresetsDir.isEmpty())
        o.output = positional[o.demo ? 0 : 1];

    if (o.output == "-")
        throw Failure { usageError, "cannot write to standard output: WAV, AIFF and FLAC files are finished by rewriting their header, so they need a file" };
    if (o.allPresetsDir.isNotEmpty() && isReadOnce (o.input))
        throw Failure { usageError, "--all-presets reads the input once per preset, which standard input or a pipe cannot be" };
    return o;
}
} // namespace skarnel::render
