#pragma once
// How long the main thread goes without looking at its events, measured the way a window's user meets
// it: a zero-delay timer, re-armed each time it fires, runs once per turn of the event loop after
// whatever else that turn does (a layout step, a slice of a long text), so the gaps between its firings
// are the stalls. A timer posted once would run before the work that follows it and see none of it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace ostrel::bench {

struct Stalls
{
    double longest = 0; // ms, the longest gap between two turns
    int over16 = 0; // gaps longer than a frame
    double busyUntil = 0; // ms from the start to the end of the last gap longer than a frame
    double doneAt = -1; // ms from the start until `done` held, -1 if it never did
};

// Watches for `milliseconds`, or until `done` holds and no stall came for 300 ms after it.
inline Stalls watchStalls(int milliseconds, const std::function<bool()> &done = {})
{
    Stalls stalls;
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    QEventLoop loop;
    QTimer turn;
    turn.setSingleShot(true);
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double gap = now - last;
        last = now;
        stalls.longest = std::max(stalls.longest, gap);
        if (gap > 16) {
            ++stalls.over16;
            stalls.busyUntil = now;
        }
        if (stalls.doneAt < 0 && done && done())
            stalls.doneAt = now;
        const bool quiet = stalls.doneAt >= 0 && now > std::max(stalls.doneAt, stalls.busyUntil) + 300;
        if (now >= milliseconds || quiet)
            loop.quit();
        else
            turn.start();
    });
    turn.start();
    loop.exec();
    return stalls;
}

} // namespace ostrel::bench
