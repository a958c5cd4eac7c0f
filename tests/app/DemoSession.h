#pragma once
// What the demo's process tests share: the game's environment, reading a
// child's output while it runs, holding a key, and screenshots.
#include "tests/support/ScreenShot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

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
        : child(c), reader(ReaderOf(c)), worker([this] {
              while (!done && ReadAvailable(reader, 50)) {
              }
          })
    {
    }
    ~Drain()
    {
        done = true;
        worker.join();
        child.output = reader.output + child.output;
    }

private:
    // The same pipe, read into an output of its own.
    static Child ReaderOf(const Child& c)
    {
        Child r = c;
        r.output.clear();
        return r;
    }
    Child& child;
    Child reader;
    std::atomic<bool> done{false};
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
