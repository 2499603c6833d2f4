#include "store/sidebyside.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel::store {

void runSideBySide(std::size_t count, const std::function<void(std::size_t)> &task)
{
    std::atomic<std::size_t> next { 0 };
    std::mutex mutex;
    std::exception_ptr error;
    // The helpers start on the tasks once all are made: making a thread maps its stack, which waits for
    // the page faults of helpers already at work.
    std::atomic<bool> go = false;
    const auto run = [&] {
        go.wait(false);
        for (std::size_t k; (k = next++) < count;) {
            try {
                task(k);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!error)
                    error = std::current_exception();
            }
        }
    };
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, count);
    std::vector<std::jthread> helpers;
    try {
        helpers.reserve(threads);
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(run);
    } catch (const std::system_error &) {
    }
    go = true;
    go.notify_all();
    run();
    helpers.clear(); // joins them
    if (error)
        std::rethrow_exception(error);
}

} // namespace ostrel::store
