#pragma once

#include "dsp/kernels/Lanes.h"
#include "dsp/kernels/StateSnapshot.h"

#include <array>
#include <tuple>
#include <type_traits>
#include <vector>

namespace skarnel::dsp
{
// The first 'count' lanes of each element of 'states', where the others are not in use
// (a mono oversampler's right-channel lanes run but reach no output).
template <typename States>
struct LanesInUse
{
    States& states;
    int count;
};

template <typename States>
LanesInUse<States> lanesInUse (States& states, int count) noexcept
{
    return { states, count };
}

// What a processing part's output depends on besides its input, declared once by the part
// and walked here, so that saving, restoring and the steadiness check cannot disagree on
// what or in which order. A part declares, as private static members (and befriends this):
//
//   statesOf (self): std::tie of its filter and envelope states and of the parts inside it
//       (floats, lanes, arrays or vectors of them, LanesInUse views, or other parts);
//   forEachRamp (self, visit), optional: visit (ramp, target) for every ramp and fade it
//       has, each with the value its parameters ask it to move to.
//
// A ramp missing from the list would never get a target, so the parameter would not work.
struct StateContract
{
    // Every state of 'part' and of the parts inside it, and every ramp's current value.
    template <typename Part>
    static void snapshot (const Part& part, StateSnapshot& into) noexcept
    {
        into.clear();
        save (part, into);
    }

    // Puts back the states 'from' holds (a snapshot of a part of the same kind). The ramp
    // values are passed over: only a parameter change moves a ramp.
    template <typename Part>
    static void restore (Part& part, const StateSnapshot& from) noexcept
    {
        int position = 0;
        load (part, from, position);
    }

    // No ramp or fade moving in the part or inside it: what it does to a sample then
    // depends on its states alone.
    template <typename Part>
    static bool isSteady (const Part& part) noexcept
    {
        bool steady = true;
        forEachRampOf (part, [&] (const auto& ramp, float) { steady = steady && ! ramp.isSmoothing(); });
        forEachInnerPart (part, [&] (const auto& inner) { steady = steady && isSteady (inner); });
        return steady;
    }

    // Sets every ramp of the part and of the parts inside it towards its target.
    template <typename Part>
    static void updateTargets (Part& part) noexcept
    {
        forEachRampOf (part, [] (auto& ramp, float target) { ramp.setTargetValue (target); });
        forEachInnerPart (part, [] (auto& inner) { updateTargets (inner); });
    }

    // Puts every ramp of the part (not of the parts inside) at its target, with no slide.
    template <typename Part>
    static void settleRamps (Part& part) noexcept
    {
        forEachRampOf (part, [] (auto& ramp, float target) { ramp.setCurrentAndTargetValue (target); });
    }

    // Whether every ramp of the part and of the parts inside it has been given a ramp time:
    // one that has none jumps straight to each new target, which clicks.
    template <typename Part>
    static bool everyRampGlides (const Part& part) noexcept
    {
        bool glides = true;
        forEachRampOf (part, [&] (const auto& ramp, float) {
            auto trial = ramp;
            trial.setTargetValue (ramp.getCurrentValue() + 1.0f);
            glides = glides && trial.isSmoothing();
        });
        forEachInnerPart (part, [&] (const auto& inner) { glides = glides && everyRampGlides (inner); });
        return glides;
    }

    // Whether 'T' declares its states where this can see them (for a static_assert beside
    // each part: a part this cannot see would be saved as nothing).
    template <typename T>
    static constexpr bool seesStatesOf() noexcept
    {
        return IsPart<T>::value;
    }

private:
    template <typename T, typename = void>
    struct IsPart : std::false_type {};
    template <typename T>
    struct IsPart<T, std::void_t<decltype (T::statesOf (std::declval<T&>()))>> : std::true_type {};

    struct IgnoreRamp
    {
        template <typename Ramp>
        void operator() (Ramp&, float) const noexcept {}
    };
    template <typename T, typename = void>
    struct HasRamps : std::false_type {};
    template <typename T>
    struct HasRamps<T, std::void_t<decltype (T::forEachRamp (std::declval<T&>(), IgnoreRamp {}))>> : std::true_type {};

    template <typename Part, typename Visit>
    static void forEachRampOf (Part& part, Visit&& visit) noexcept
    {
        if constexpr (HasRamps<std::remove_const_t<Part>>::value)
            std::remove_const_t<Part>::forEachRamp (part, visit);
    }

    template <typename Part, typename Visit>
    static void forEachInnerPart (Part& part, Visit&& visit) noexcept
    {
        std::apply ([&] (auto&... states) {
            (
                [&] (auto& state) {
                    if constexpr (IsPart<std::remove_const_t<std::remove_reference_t<decltype (state)>>>::value)
                        visit (state);
                }(states),
                ...);
        },
                    std::remove_const_t<Part>::statesOf (part));
    }

    static void save (float value, StateSnapshot& into) noexcept { into.add (value); }
    static void load (float& value, const StateSnapshot& from, int& position) noexcept { value = from.read (position); }

    static void save (const lanes::Float4& value, StateSnapshot& into) noexcept
    {
        alignas (16) float stored[4];
        value.store_aligned (stored);
        for (const auto lane : stored)
            into.add (lane);
    }
    static void load (lanes::Float4& value, const StateSnapshot& from, int& position) noexcept
    {
        alignas (16) float stored[4];
        for (auto& lane : stored)
            lane = from.read (position);
        value = lanes::Float4::load_aligned (stored);
    }

    template <typename T, std::size_t n>
    static void save (const std::array<T, n>& values, StateSnapshot& into) noexcept
    {
        for (const auto& value : values)
            save (value, into);
    }
    template <typename T, std::size_t n>
    static void load (std::array<T, n>& values, const StateSnapshot& from, int& position) noexcept
    {
        for (auto& value : values)
            load (value, from, position);
    }

    template <typename T>
    static void save (const std::vector<T>& values, StateSnapshot& into) noexcept
    {
        for (const auto& value : values)
            save (value, into);
    }
    template <typename T>
    static void load (std::vector<T>& values, const StateSnapshot& from, int& position) noexcept
    {
        for (auto& value : values)
            load (value, from, position);
    }

    template <typename States>
    static void save (const LanesInUse<States>& view, StateSnapshot& into) noexcept
    {
        for (const auto& element : view.states)
            for (int lane = 0; lane < view.count; ++lane)
                save (element[(std::size_t) lane], into);
    }
    template <typename States>
    static void load (const LanesInUse<States>& view, const StateSnapshot& from, int& position) noexcept
    {
        for (auto& element : view.states)
            for (int lane = 0; lane < view.count; ++lane)
                load (element[(std::size_t) lane], from, position);
    }

    template <typename Part, std::enable_if_t<IsPart<Part>::value, int> = 0>
    static void save (const Part& part, StateSnapshot& into) noexcept
    {
        std::apply ([&] (const auto&... states) { (save (states, into), ...); }, Part::statesOf (part));
        forEachRampOf (part, [&] (const auto& ramp, float) { into.add (ramp.getCurrentValue()); });
    }
    template <typename Part, std::enable_if_t<IsPart<Part>::value, int> = 0>
    static void load (Part& part, const StateSnapshot& from, int& position) noexcept
    {
        std::apply ([&] (auto&&... states) { (load (states, from, position), ...); }, Part::statesOf (part));
        forEachRampOf (part, [&] (const auto&, float) { ++position; });
    }
};
} // namespace skarnel::dsp
