#pragma once
// Ends the test process when a piece of work is not done within a generous
// bound: for tests of threads that would hang for ever, which can be neither
// joined nor torn down once they do. The bound only ends a wait that has
// failed; the test itself waits for its work to finish.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace twsupport {

class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what) : work(std::move(what))
    {
        watcher = std::thread([this, limit] {
            std::unique_lock<std::mutex> hold(lock);
            if (wake.wait_for(hold, limit, [this] { return done; }))
                return;
            // Standard output may be captured by the test at this moment.
            std::fprintf(stderr, "FAILED: %s is not done after %lld s: its threads hang\n", work.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
        });
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        wake.notify_one();
        watcher.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string work;
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher;
};

} // namespace twsupport
