// skarnel-vst3-info BUNDLE: what a VST3 host reads from a bundle's factory before it
// instantiates anything, printed as JSON in the shape of a VST3 module-info file: the
// factory's vendor and flags, and each class's identifier, category, name, vendor,
// version, SDK version, sub-categories, flags and cardinality. It loads the module as a
// host does and touches nothing of the framework, so it reads an installed bundle just
// as it reads the build's.
#define INIT_CLASS_IID
#include "pluginterfaces/base/ipluginbase.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Steinberg;

namespace
{
#if defined(_WIN32)
constexpr auto architectureFolder = "x86_64-win";
constexpr auto binarySuffix = ".vst3";
void* openLibrary (const std::string& path) { return LoadLibraryA (path.c_str()); }
void* symbol (void* library, const char* name) { return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library), name)); }
bool enterModule (void* library)
{
    auto initDll = reinterpret_cast<bool (*)()> (symbol (library, "InitDll"));
    return initDll != nullptr && initDll();
}
#else
#if defined(__aarch64__)
constexpr auto architectureFolder = "aarch64-linux";
#else
constexpr auto architectureFolder = "x86_64-linux";
#endif
constexpr auto binarySuffix = ".so";
void* openLibrary (const std::string& path) { return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbol (void* library, const char* name) { return dlsym (library, name); }
bool enterModule (void* library)
{
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (symbol (library, "ModuleEntry"));
    return moduleEntry != nullptr && moduleEntry (library);
}
#endif

// JSON string: quotes, backslashes and control characters escaped.
std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += { '\\', static_cast<char> (c) };
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out += static_cast<char> (c);
    }
    return out + "\"";
}

// The identifier as hosts write it, 32 hexadecimal digits. Where the SDK lays it out as a
// COM GUID (Windows), its first three fields (4, 2 and 2 bytes) are little-endian numbers
// in memory and are written most significant byte first.
std::string classId (const TUID id)
{
#if COM_COMPATIBLE
    constexpr int order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
#else
    constexpr int order[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
#endif
    std::string out;
    char digits[3];
    for (int index : order)
    {
        std::snprintf (digits, sizeof digits, "%02X", static_cast<unsigned char> (id[index]));
        out += digits;
    }
    return out;
}

// "Fx|Distortion" becomes ["Fx", "Distortion"].
std::string subCategoryList (const std::string& joined)
{
    std::string out = "[";
    size_t start = 0;
    while (start <= joined.size() && ! joined.empty())
    {
        const auto bar = joined.find ('|', start);
        const auto end = bar == std::string::npos ? joined.size() : bar;
        out += (start > 0 ? ", " : "") + quoted (joined.substr (start, end - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out + "]";
}

std::string stem (const std::string& bundle)
{
    auto name = bundle;
    while (! name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    name = name.substr (name.find_last_of ("/\\") + 1);
    const auto dot = name.rfind (".vst3");
    return dot == std::string::npos ? name : name.substr (0, dot);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: skarnel-vst3-info BUNDLE.vst3\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const auto binary = bundle + "/Contents/" + architectureFolder + "/" + stem (bundle) + binarySuffix;
    auto* library = openLibrary (binary);
    if (library == nullptr)
    {
        std::fprintf (stderr, "skarnel-vst3-info: cannot load %s\n", binary.c_str());
        return 1;
    }
    using FactoryFunction = IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<FactoryFunction> (symbol (library, "GetPluginFactory"));
    IPluginFactory* factory = getFactory != nullptr && enterModule (library) ? getFactory() : nullptr;
    if (factory == nullptr)
    {
        std::fprintf (stderr, "skarnel-vst3-info: %s has no plug-in factory\n", binary.c_str());
        return 1;
    }

    PFactoryInfo info {};
    factory->getFactoryInfo (&info);
    IPluginFactory2* factory2 = nullptr;
    factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

    std::printf ("{\n  \"Name\": %s,\n", quoted (stem (bundle)).c_str());
    std::printf ("  \"Factory Info\": {\n    \"Vendor\": %s,\n    \"URL\": %s,\n    \"E-Mail\": %s,\n    \"Flags\": %d\n  },\n",
                 quoted (info.vendor).c_str(), quoted (info.url).c_str(), quoted (info.email).c_str(), static_cast<int> (info.flags));
    std::printf ("  \"Classes\": [");
    const auto count = factory->countClasses();
    for (int32 i = 0; i < count; ++i)
    {
        PClassInfo plain {};
        factory->getClassInfo (i, &plain);
        std::printf ("%s\n    {\n      \"CID\": %s,\n      \"Category\": %s,\n      \"Name\": %s,\n      \"Cardinality\": %d",
                     i > 0 ? "," : "", quoted (classId (plain.cid)).c_str(), quoted (plain.category).c_str(),
                     quoted (plain.name).c_str(), static_cast<int> (plain.cardinality));
        PClassInfo2 extended {};
        if (factory2 != nullptr && factory2->getClassInfo2 (i, &extended) == kResultOk)
            std::printf (",\n      \"Vendor\": %s,\n      \"Version\": %s,\n      \"SDKVersion\": %s,\n"
                         "      \"Sub Categories\": %s,\n      \"Class Flags\": %u",
                         quoted (extended.vendor).c_str(), quoted (extended.version).c_str(),
                         quoted (extended.sdkVersion).c_str(), subCategoryList (extended.subCategories).c_str(),
                         static_cast<unsigned> (extended.classFlags));
        std::printf ("\n    }");
    }
    std::printf ("\n  ]\n}\n");

    if (factory2 != nullptr)
        factory2->release();
    factory->release();
    return 0;
}
