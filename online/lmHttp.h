#pragma once
// The engine's HTTP client over libcurl's multi interface, pumped once per frame.
#include <mutex>

typedef void CURLM;

class lmHttp {
public:
    lmHttp();
    ~lmHttp();
    lmHttp(const lmHttp&) = delete;
    lmHttp& operator=(const lmHttp&) = delete;

    // Advances every transfer once; the engine calls it first in every frame.
    void Update();
    // Transfers still running after the last Update.
    int GetRunningCount() const { return running; }
    std::recursive_mutex& GetLock() { return lock; }

private:
    CURLM* multi = nullptr;
    int running = 0;
    std::recursive_mutex lock;
};
