#include "formats/lv2/Lv2State.h"

#include "state/StateCodec.h"

#include "SkarnelIdentity.h"

#include <lv2/atom/atom.h>

namespace skarnel::lv2
{
LV2_State_Status storeSettings (const SavedSettings& settings, LV2_URID_Map& map,
                                LV2_State_Store_Function store, LV2_State_Handle handle)
{
    // The same document the other shells save: one PARAM child per parameter, host order.
    juce::ValueTree tree (statecodec::stateType);
    for (const auto& row : parameterTable())
    {
        juce::ValueTree param (statecodec::paramType);
        param.setProperty (statecodec::paramIdProperty, row.id, nullptr);
        param.setProperty (statecodec::paramValueProperty, settings.values[row.index], nullptr);
        tree.appendChild (param, nullptr);
    }

    juce::MemoryBlock block;
    statecodec::encode (tree, settings.program, ParameterValues {}, block);
    if (block.isEmpty())
        return LV2_STATE_ERR_UNKNOWN;

    const auto text = block.toBase64Encoding();
    const auto key = map.map (map.handle, (juce::String (SKARNEL_LV2_URI) + stateStringSuffix).toRawUTF8());
    const auto type = map.map (map.handle, LV2_ATOM__String);
    return store (handle, key, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, type,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}
} // namespace skarnel::lv2
