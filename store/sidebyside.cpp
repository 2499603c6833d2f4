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
    const auto run = [&] {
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
    run();
    helpers.clear(); // joins them
    if (error)
        std::rethrow_exception(error);
}

} // namespace ostrel::store
