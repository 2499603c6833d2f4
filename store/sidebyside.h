#pragma once
// Running a few pieces of the store's own work side by side (internal to the store).
//
// Contract: runSideBySide runs task(0) ... task(count - 1) on up to `count` threads, the calling thread
// among them, and returns once every task has run. A task whose thread could not be started runs on
// another. A task that throws stops nothing else; once all have run, the first exception is rethrown.

#include <cstddef>
#include <functional>

namespace ostrel::store {

void runSideBySide(std::size_t count, const std::function<void(std::size_t)> &task);

} // namespace ostrel::store
