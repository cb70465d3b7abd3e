#pragma once

#include "dsp/ProcessingChain.h"
#include "state/ParameterTable.h"

namespace skarnel::formats
{
// What the processing chain is told for given parameter values: the one place where
// parameters meet the signal path. Header-only so that the VST3 and LV2 shells and the
// benchmark (which drives the chain without a shell) map values the same way.
inline dsp::ChainSettings toChainSettings (const ParameterValues& v) noexcept
{
    dsp::ChainSettings s;
    s.distortion = { v.tubeAmount, v.mechAmount, isOn (v.distEnable) };
    s.filter = { v.filterCutoff, v.filterReso, isOn (v.filterEnable) };
    s.compressor = { v.compAmount, isOn (v.phatMode), isOn (v.compEnable) };
    s.masterDb = v.masterVolume;
    s.dryWet = v.dryWet;
    return s;
}
} // namespace skarnel::formats
