#pragma once

#include "state/ParameterTable.h"

#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

namespace skarnel::lv2
{
// What the plug-in plays: the values it applied from its ports and the program port's value.
struct SavedSettings
{
    ParameterValues values;
    int program = 0;
};

// The state property every LV2 build of the plug-in has written: the saved-state block
// (statecodec) as the framework's base-64 text, "<size>.<characters>". Earlier builds read
// it back, and the tools read it to learn what a saved instance played.
inline constexpr const char* stateStringSuffix = ":StateString";

// Stores 'settings' as that one property. Called by hosts off the audio thread.
LV2_State_Status storeSettings (const SavedSettings& settings, LV2_URID_Map& map,
                                LV2_State_Store_Function store, LV2_State_Handle handle);
} // namespace skarnel::lv2
