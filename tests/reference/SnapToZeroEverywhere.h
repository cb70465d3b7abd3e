#pragma once

// Force-included into the targets that hold our kernels against the framework's filters.
// The framework snaps tiny filter states to zero only when built for Intel processors (its
// macro does nothing elsewhere). The kernels snap on every processor, since that is what
// the plug-in sounds like on x86-64 and it must sound the same everywhere; so the
// references are built to snap everywhere as well.
#define JUCE_SNAP_TO_ZERO(n) \
    if (! (n < -1.0e-8f || n > 1.0e-8f)) \
        n = 0;
