#pragma once
// What the demo's process tests share: the game's environment, reading a
// child's output while it runs, holding a key, and screenshots.
#include "tests/support/ScreenShot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace twtest {

// The game's environment on a screen of its own: the test's home, no sound
// device, no alerts.
inline std::map<std::string, std::string> GameEnvironment(const std::string& display)
{
    return {{"HOME", Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}, {"DISPLAY", display}};
}

// Holds a key until done says the game saw it: keys are sampled once a
// frame, and a slow frame may outlast a short press.
inline bool HoldKeyUntil(X11& x, Window w, KeySym key, const std::function<bool()>& done, int ms = 30000)
{
    x.Key(w, key, true);
    const bool ok = WaitFor(done, ms);
    x.Key(w, key, false);
    return ok;
}

// Reads a child's output while it runs, so that a long log never fills the
// pipe and stops the game; hands it back before the child is waited for.
class Drain {
public:
    explicit Drain(Child& c)
        : child(c), worker([this] {
              char buf[4096];
              while (!done) {
                  pollfd p{child.outFd, POLLIN, 0};
                  if (poll(&p, 1, 50) > 0) {
                      const ssize_t n = read(child.outFd, buf, sizeof buf);
                      if (n <= 0)
                          break;
                      text.append(buf, size_t(n));
                  }
              }
          })
    {
    }
    ~Drain()
    {
        done = true;
        worker.join();
        child.output = text + child.output;
    }

private:
    Child& child;
    std::atomic<bool> done{false};
    std::string text;
    std::thread worker;
};

// A whole-number constant of the demo's scripts ("const uint NAME = 15;" in
// content_src/scripts/source/<file>), read from the source the game builds,
// so that a test's bounds cannot drift from the script's; -1 when the file
// declares no such constant.
inline long DemoScriptConstant(const std::string& file, const std::string& name)
{
    const std::string text = ReadFile(std::string(TW_SOURCE_DIR) + "/content_src/scripts/source/" + file);
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\\bconst\\s+u?int\\s+" + name + "\\s*=\\s*([0-9]+)\\s*;")))
        return -1;
    return std::stol(m[1]);
}

} // namespace twtest
