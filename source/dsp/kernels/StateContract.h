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
// (a mono oversampler's right-channel lanes run but reach no output): saving, restoring and
// the steadiness check pass the others over; clearing and copying take every lane, so that
// a part cleared or copied is the same whatever ran in its idle lanes.
template <typename States>
struct LanesInUse
{
    using Viewed = States;
    States& states;
    int count;
};

template <typename States>
LanesInUse<States> lanesInUse (States& states, int count) noexcept
{
    return { states, count };
}

// How long a ramp takes to reach a new target: 'seconds' at 'sampleRate', the rate its
// values are drawn at.
struct RampTime
{
    double sampleRate, seconds;
};

// One ramp or fade of a part, with the value its parameters ask it to move to and its time.
template <typename Ramp>
struct RampEntry
{
    Ramp& ramp;
    float target;
    RampTime time;
};

template <typename Ramp>
RampEntry<Ramp> rampEntry (Ramp& ramp, float target, RampTime time) noexcept
{
    return { ramp, target, time };
}

// What a processing part's output depends on besides its input, declared once by the part
// and walked here, so that saving, restoring, clearing, copying, preparing the ramps and
// the steadiness check cannot disagree on what or in which order. A part declares, as
// private static members (and befriends this):
//
//   statesOf (self): std::tie of its filter and envelope states and of the parts inside it
//       (floats, lanes, fixed-size arrays of them, LanesInUse views, or other parts);
//   rampsOf (self), optional: std::make_tuple of a rampEntry for every ramp and fade it has.
//
// Both are tuples, so how many floats a part's snapshot holds is known when it compiles.
// A ramp missing from the list would never get a time or a target, so its parameter would
// not work.
struct StateContract
{
    // Every state of 'part' and of the parts inside it, and every ramp's current value.
    template <typename Part>
    static void snapshot (const Part& part, StateSnapshot& into) noexcept
    {
        static_assert (floatsIn<Part>() <= StateSnapshot::capacity, "the part's states outgrow StateSnapshot::capacity");
        into.clear();
        save (part, into);
    }

    // Puts back the states 'from' holds (a snapshot of a part of the same kind). The ramp
    // values are passed over: only a parameter change moves a ramp.
    template <typename Part>
    static void restore (Part& part, const StateSnapshot& from) noexcept
    {
        static_assert (floatsIn<Part>() <= StateSnapshot::capacity, "the part's states outgrow StateSnapshot::capacity");
        int position = 0;
        load (part, from, position);
    }

    // Every state of the part and of the parts inside it to zero, as after prepare; the
    // ramps keep their values.
    template <typename Part>
    static void clear (Part& part) noexcept
    {
        std::apply ([] (auto&&... states) { (clearState (states), ...); }, Part::statesOf (part));
    }

    // Every state of 'from' into 'to', a part of the same kind prepared alike, so that 'to'
    // continues where 'from' is; the ramps keep their values.
    template <typename Part>
    static void copy (const Part& from, Part& to) noexcept
    {
        copyEach (Part::statesOf (from), Part::statesOf (to), std::make_index_sequence<numberOfStates<Part>()>());
    }

    // No ramp or fade moving in the part or inside it: what it does to a sample then
    // depends on its states alone.
    template <typename Part>
    static bool isSteady (const Part& part) noexcept
    {
        bool steady = true;
        forEachRampOf (part, [&] (const auto& entry) { steady = steady && ! entry.ramp.isSmoothing(); });
        forEachInnerPart (part, [&] (const auto& inner) { steady = steady && isSteady (inner); });
        return steady;
    }

    // Sets every ramp of the part and of the parts inside it towards its target.
    template <typename Part>
    static void updateTargets (Part& part) noexcept
    {
        forEachRampOf (part, [] (auto& entry) { entry.ramp.setTargetValue (entry.target); });
        forEachInnerPart (part, [] (auto& inner) { updateTargets (inner); });
    }

    // Gives every ramp of the part (not of the parts inside, which prepare their own) its
    // ramp time and puts it at its target, with no slide: for prepare.
    template <typename Part>
    static void prepareRamps (Part& part) noexcept
    {
        forEachRampOf (part, [] (auto& entry) {
            entry.ramp.reset (entry.time.sampleRate, entry.time.seconds);
            entry.ramp.setCurrentAndTargetValue (entry.target);
        });
    }

    // Whether 'T' declares its states where this can see them (for a static_assert beside
    // each part: a part this cannot see would be saved as nothing).
    template <typename T>
    static constexpr bool seesStatesOf() noexcept
    {
        return IsPart<T>::value;
    }

    // How many floats a snapshot of 'T' holds at the most (every lane of a LanesInUse view).
    template <typename T>
    static constexpr int floatsIn() noexcept
    {
        using U = std::remove_cv_t<std::remove_reference_t<T>>;
        if constexpr (std::is_same_v<U, float>)
            return 1;
        else if constexpr (std::is_same_v<U, lanes::Float4>)
            return (int) lanes::Float4::size;
        else if constexpr (IsArray<U>::value)
            return (int) std::tuple_size_v<U> * floatsIn<typename U::value_type>();
        else if constexpr (IsLanesInUse<U>::value)
            return floatsIn<typename U::Viewed>();
        else
        {
            static_assert (IsPart<U>::value, "a state of a size not known when compiling cannot be saved");
            return floatsInEach<StatesOf<U>> (std::make_index_sequence<numberOfStates<U>()>()) + numberOfRamps<U>();
        }
    }

private:
    template <typename T, typename = void>
    struct IsPart : std::false_type {};
    template <typename T>
    struct IsPart<T, std::void_t<decltype (T::statesOf (std::declval<T&>()))>> : std::true_type {};

    template <typename T, typename = void>
    struct HasRamps : std::false_type {};
    template <typename T>
    struct HasRamps<T, std::void_t<decltype (T::rampsOf (std::declval<T&>()))>> : std::true_type
    {};

    template <typename T>
    struct IsArray : std::false_type
    {};
    template <typename T, std::size_t n>
    struct IsArray<std::array<T, n>> : std::true_type
    {};

    template <typename T>
    struct IsLanesInUse : std::false_type
    {};
    template <typename States>
    struct IsLanesInUse<LanesInUse<States>> : std::true_type
    {};

    template <typename Part>
    using StatesOf = decltype (Part::statesOf (std::declval<Part&>()));

    template <typename Part>
    static constexpr std::size_t numberOfStates() noexcept
    {
        return std::tuple_size_v<StatesOf<std::remove_const_t<Part>>>;
    }

    template <typename Part>
    static constexpr int numberOfRamps() noexcept
    {
        if constexpr (HasRamps<Part>::value)
            return (int) std::tuple_size_v<decltype (Part::rampsOf (std::declval<Part&>()))>;
        else
            return 0;
    }

    template <typename States, std::size_t... i>
    static constexpr int floatsInEach (std::index_sequence<i...>) noexcept
    {
        return (0 + ... + floatsIn<std::tuple_element_t<i, States>>());
    }

    template <typename Part, typename Visit>
    static void forEachRampOf (Part& part, Visit&& visit) noexcept
    {
        if constexpr (HasRamps<std::remove_const_t<Part>>::value)
            std::apply ([&] (auto&&... entries) { (visit (entries), ...); }, std::remove_const_t<Part>::rampsOf (part));
    }

    template <typename Part, typename Visit>
    static void forEachInnerPart (Part& part, Visit&& visit) noexcept
    {
        std::apply ([&] (auto&&... states) {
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
        forEachRampOf (part, [&] (const auto& entry) { into.add (entry.ramp.getCurrentValue()); });
    }
    template <typename Part, std::enable_if_t<IsPart<Part>::value, int> = 0>
    static void load (Part& part, const StateSnapshot& from, int& position) noexcept
    {
        std::apply ([&] (auto&&... states) { (load (states, from, position), ...); }, Part::statesOf (part));
        forEachRampOf (part, [&] (const auto&) { ++position; });
    }

    static void clearState (float& value) noexcept { value = 0.0f; }
    static void clearState (lanes::Float4& value) noexcept { value = lanes::Float4 (0.0f); }
    template <typename T, std::size_t n>
    static void clearState (std::array<T, n>& values) noexcept
    {
        for (auto& value : values)
            clearState (value);
    }
    template <typename States>
    static void clearState (const LanesInUse<States>& view) noexcept
    {
        clearState (view.states);
    }
    template <typename Part, std::enable_if_t<IsPart<Part>::value, int> = 0>
    static void clearState (Part& part) noexcept
    {
        clear (part);
    }

    template <typename From, typename To, std::size_t... i>
    static void copyEach (const From& from, const To& to, std::index_sequence<i...>) noexcept
    {
        (copyState (std::get<i> (from), std::get<i> (to)), ...);
    }
    template <typename T>
    static void copyState (const T& from, T& to) noexcept
    {
        if constexpr (IsPart<T>::value)
            copy (from, to);
        else
            to = from;
    }
    template <typename From, typename To>
    static void copyState (const LanesInUse<From>& from, const LanesInUse<To>& to) noexcept
    {
        to.states = from.states;
    }
};
} // namespace skarnel::dsp
