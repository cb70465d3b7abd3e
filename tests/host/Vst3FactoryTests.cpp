// The VST3 module's factory as a host reads it, straight from the built binary.
#include "SkarnelIdentity.h"
#include "HostTestSupport.h"

#include <algorithm>

using namespace Steinberg;

namespace
{
std::vector<uint8_t> bytesOf (const TUID id) { return { (const uint8_t*) id, (const uint8_t*) id + 16 }; }

juce::String fromUtf16 (const char16* text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

// A class identifier as it is written ({ABCDEF01-9182-FAEB-...}), laid out in memory as the
// platform's VST3 SDK lays it out: in order on Linux; on Windows as a COM GUID, whose first
// three fields (4, 2 and 2 bytes) are little-endian numbers. Hosts there read it as a GUID,
// so the identifier a Windows host shows is the same.
std::vector<uint8_t> inMemory (std::vector<uint8_t> written)
{
#if COM_COMPATIBLE
    std::reverse (written.begin(), written.begin() + 4);
    std::reverse (written.begin() + 4, written.begin() + 6);
    std::reverse (written.begin() + 6, written.begin() + 8);
#endif
    return written;
}

const std::vector<uint8_t> processorId = inMemory ({ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'T', 'v', 'r', 'k', 'T', 'v', 'm', 'x' });
const std::vector<uint8_t> controllerId = inMemory ({ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'T', 'v', 'r', 'k', 'T', 'v', 'm', 'x' });
} // namespace

TEST (Vst3Factory, FactoryInfoAndClassIdentifiers)
{
    skarnel::host::Vst3Module module;
    ASSERT_NE (module.handle, nullptr) << module.loadError;
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, SKARNEL_COMPANY_NAME);
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    ASSERT_EQ (module.factory->countClasses(), 2);
    // clang-format off
    const struct { const char* category; const std::vector<uint8_t>& id; } expected[] = {
        { "Audio Module Class", processorId },
        { "Component Controller Class", controllerId },
    };
    // clang-format on

    auto* factory2 = module.query<IPluginFactory2>();
    auto* factory3 = module.query<IPluginFactory3>();
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo plain {};
        ASSERT_EQ (module.factory->getClassInfo (i, &plain), kResultOk);
        EXPECT_EQ (bytesOf (plain.cid), expected[i].id) << "class " << i;
        EXPECT_STREQ (plain.category, expected[i].category);
        EXPECT_STREQ (plain.name, SKARNEL_PRODUCT_NAME);
        EXPECT_EQ (plain.cardinality, 0x7FFFFFFF);

        PClassInfo2 extended {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &extended), kResultOk);
        EXPECT_EQ (bytesOf (extended.cid), expected[i].id);
        EXPECT_STREQ (extended.name, SKARNEL_PRODUCT_NAME);
        EXPECT_EQ (extended.classFlags, 0u);
        EXPECT_STREQ (extended.subCategories, "Fx");
        EXPECT_STREQ (extended.vendor, SKARNEL_COMPANY_NAME);
        // Hosts keep the version with their projects: it is the VST3 identity's own, not the release's.
        EXPECT_STREQ (extended.version, "0.1.5");
        EXPECT_STREQ (extended.sdkVersion, "VST 3.8.0");

        PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (bytesOf (wide.cid), expected[i].id);
        EXPECT_EQ (fromUtf16 (wide.name), SKARNEL_PRODUCT_NAME);
        EXPECT_EQ (fromUtf16 (wide.vendor), SKARNEL_COMPANY_NAME);
        EXPECT_EQ (fromUtf16 (wide.version), "0.1.5");
        EXPECT_EQ (fromUtf16 (wide.sdkVersion), "VST 3.8.0");
        EXPECT_STREQ (wide.subCategories, "Fx");
        EXPECT_EQ (wide.cardinality, 0x7FFFFFFF);
    }

    factory2->release();
    factory3->release();
}
