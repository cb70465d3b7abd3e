#pragma once

#include <chrono>
#include <functional>

namespace skarnel::test
{
// How long a test waits for something it expects to happen. Generous on purpose: on a
// machine busy with other work (a parallel build, a shared CI runner) a 50 ms timer can
// fire seconds late (a JACK server's restart took over 20 s with every core of a 15-core
// machine taken), and a wait that ends as soon as its condition holds costs nothing when
// the condition comes at once.
constexpr int waitDeadlineMilliseconds = 60000;

// Calls 'step' (whatever lets the awaited thing happen: a pass of the message loop, a
// short sleep) until 'done' holds or the deadline passes; returns whether it held.
inline bool waitUntil (const std::function<bool()>& done, const std::function<void()>& step,
                       int timeoutMilliseconds = waitDeadlineMilliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return done();
        step();
    }
    return true;
}
} // namespace skarnel::test
