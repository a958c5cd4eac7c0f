// Online services: parsing and reading a 1,000-record score reply beside a
// plain memcpy walk of the same bytes, and the main thread's pump time per
// frame with 64 transfers of 1 MB in flight from the loopback server.
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"
#include "online/lmOnlineSettings.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRecords = 1000;

void Put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// 1,000 records in the four lists, names of 3 to 32 bytes.
const std::string& Reply()
{
    static const std::string reply = [] {
        std::string out = "TW_GSC1";
        Put(out, 2, 4);
        for (int list = 0; list < 4; ++list)
            Put(out, kRecords / 4, 2);
        Put(out, 7, 4);
        Put(out, 9, 4);
        Put(out, 123456, 4);
        for (int i = 0; i < kRecords; ++i) {
            const std::string name(3 + i % 30, char('a' + i % 26));
            Put(out, 1000 + i, 4);
            Put(out, name.size(), 2);
            out += name;
            for (int f = 0; f < 5; ++f)
                Put(out, i * 7 + f, 4);
        }
        return out;
    }();
    return reply;
}

struct PlainRecord {
    uint32_t uid;
    uint16_t nameLength;
    char name[32];
    unsigned char rest[20];
};

// The yardstick: walks the same records with memcpy of every field.
void BM_ScoreReplyMemcpyWalk(benchmark::State& state)
{
    const std::string& reply = Reply();
    for (auto _ : state) {
        const char* p = reply.data() + 31;
        PlainRecord r;
        uint64_t sum = 0;
        for (int i = 0; i < kRecords; ++i) {
            std::memcpy(&r.uid, p, 4);
            std::memcpy(&r.nameLength, p + 4, 2);
            std::memcpy(r.name, p + 6, r.nameLength);
            std::memcpy(r.rest, p + 6 + r.nameLength, 20);
            sum += r.uid + r.rest[0];
            p += 26 + r.nameLength;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ScoreReplyMemcpyWalk);

void BM_ScoreReplyParse(benchmark::State& state)
{
    lmHttpRequest request(nullptr);
    request.SetResultString(Reply());
    for (auto _ : state)
        benchmark::DoNotOptimize(request.ParseScoreList());
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ScoreReplyParse);

void BM_ScoreReplyReadAllRecords(benchmark::State& state)
{
    lmHttpRequest request(nullptr);
    request.SetResultString(Reply());
    request.ParseScoreList();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kRecords; ++i)
            sum += request.GetScoreAtSS(i).time;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ScoreReplyReadAllRecords);

// The loopback server for the pump figures; 0 when it cannot start.
int StartServer(int* pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    *pid = fork();
    if (*pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        const std::string script = std::string(TW_SOURCE_DIR) + "/tools/online_test_server.py";
        execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1)
        line += c;
    close(fds[0]);
    return line.compare(0, 5, "PORT ") == 0 ? std::stoi(line.substr(5)) : 0;
}

// 64 transfers of 1 MB in flight, pumped every 16 ms as the frame does:
// the time of each pump on this thread, median and worst. The argument is the
// pump's byte budget in KiB; 0 lets one pump take in all that has arrived.
void BM_PumpSixtyFourOneMegabyteTransfers(benchmark::State& state)
{
    const lmOnlineSettings saved = LmOnlineSettings();
    lmOnlineSettings settings = saved;
    settings.pumpByteBudget = uint32_t(state.range(0)) * 1024u;
    LmSetOnlineSettings(settings);
    int pid = -1;
    const int port = StartServer(&pid);
    if (!port) {
        state.SkipWithError("the loopback server needs python3");
        return;
    }
    lmHttp http;
    std::vector<double> pumps;
    // The thread's own CPU time per pump as well: on a busy machine the wall
    // time also holds the time the thread waited for a core.
    std::vector<double> cpu;
    auto threadMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        std::vector<lmHttpRequest*> requests;
        for (int i = 0; i < 64; ++i) {
            lmHttpRequest* r = http.GetNewRequest();
            r->SetUrl("http://127.0.0.1:" + std::to_string(port) + "/big/1048576");
            r->Submit();
            requests.push_back(r);
        }
        auto next = std::chrono::steady_clock::now();
        const auto deadline = next + std::chrono::seconds(60);
        size_t done = 0;
        while (done < requests.size() && std::chrono::steady_clock::now() < deadline) {
            const double c0 = threadMs();
            const auto t0 = std::chrono::steady_clock::now();
            http.Update();
            const auto t1 = std::chrono::steady_clock::now();
            cpu.push_back(threadMs() - c0);
            pumps.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            done = size_t(std::count_if(requests.begin(), requests.end(),
                                        [](lmHttpRequest* r) { return r->GetState() == 1; }));
            next += std::chrono::milliseconds(16);
            std::this_thread::sleep_until(next);
        }
        for (lmHttpRequest* r : requests) {
            if (r->GetResultSize() != 1048576u) {
                const std::string why = "a transfer ended with " + std::to_string(r->GetResultSize()) +
                                        " bytes, result " + std::to_string(r->GetTransferResult());
                state.SkipWithError(why.c_str());
            }
            r->Release();
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    LmSetOnlineSettings(saved);
    std::sort(pumps.begin(), pumps.end());
    std::sort(cpu.begin(), cpu.end());
    if (!pumps.empty()) {
        state.counters["pump_cpu_median_ms"] = cpu[cpu.size() / 2];
        state.counters["pump_cpu_worst_ms"] = cpu.back();
        state.counters["pump_median_ms"] = pumps[pumps.size() / 2];
        state.counters["pump_worst_ms"] = pumps.back();
        state.counters["frames"] = double(pumps.size()) / double(state.iterations());
    }
}
BENCHMARK(BM_PumpSixtyFourOneMegabyteTransfers)
    ->Arg(0)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(1024)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
