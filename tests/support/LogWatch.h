#pragma once
// What the debug stream wrote to "output.log" since a point in a test.
#include "tests/support/TestEnvironment.h"

#include <string>

namespace twtest {

class LogWatch {
public:
    LogWatch() : start(ReadFile("output.log").size()) {}
    std::string New() const
    {
        const std::string log = ReadFile("output.log");
        return log.size() > start ? log.substr(start) : std::string();
    }
    size_t Count(const std::string& line) const
    {
        const std::string text = New();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
            ++n;
        return n;
    }

private:
    size_t start;
};

} // namespace twtest
