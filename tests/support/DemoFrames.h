#pragma once
// How many frames the shipped demo has run, as its log says: the wisp logs
// its first frame and every 120th ("wisp: frame N at X"). Tests that need
// frames to have gone by wait for this count, not for a time, which a slow
// machine fills with fewer frames.
#include <cstdlib>
#include <string>

namespace twtest {

constexpr int kDemoFramesPerWispLine = 120;

// The frame named by the first wisp line from offset `from` on: what the
// log holds before that line was logged by that frame or an earlier one. 0
// when there is none.
inline int DemoFrameOfNextLine(const std::string& log, size_t from)
{
    const size_t at = log.find("wisp: frame ", from);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 12);
}

// The largest frame the log's wisp lines name from offset `from` on; 0 when
// there is none.
inline int DemoFramesLogged(const std::string& log, size_t from = 0)
{
    static const std::string line = "wisp: frame ";
    int most = 0;
    for (size_t at = log.find(line, from); at != std::string::npos; at = log.find(line, at + line.size())) {
        const int frame = std::atoi(log.c_str() + at + line.size());
        most = frame > most ? frame : most;
    }
    return most;
}

} // namespace twtest
