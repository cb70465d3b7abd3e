#pragma once

#include "dsp/ProcessingChain.h"

namespace skarnel::test
{
// Every section on and working hard, with the mix and master away from their defaults:
// the chain's tests use it wherever every stage has to take part.
inline dsp::ChainSettings drivenChainSettings()
{
    dsp::ChainSettings s;
    s.distortion = { 0.8f, 0.4f, true };
    s.filter = { 1500.0f, 0.6f, true };
    s.compressor = { 0.7f, true, true };
    s.masterDb = -6.0f;
    s.dryWet = 0.8f;
    return s;
}
} // namespace skarnel::test
