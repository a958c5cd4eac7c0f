#pragma once
// The debug stream: every inserted value is written at once to standard output
// and to "output.log" in the working directory, which is flushed after each
// write; standard output goes out as the C library buffers it (the game makes
// it line-buffered at start-up). Callers add their own "\n".
#include <sstream>
#include <string>

class HackCout {
public:
    template <typename T>
    HackCout& operator<<(const T& value)
    {
        std::ostringstream s;
        s << value;
        const std::string text = s.str();
        HackDebugString(text.c_str());
        return *this;
    }

    HackCout& operator<<(const char* text)
    {
        HackDebugString(text ? text : "");
        return *this;
    }
    HackCout& operator<<(char* text) { return *this << static_cast<const char*>(text); }

    // Writes text to standard output, then to "output.log" (opened with "w" at
    // the first write of the run). A null text writes nothing.
    static void HackDebugString(const char* text);

    // Flushes standard output and the log; used before a fast exit that skips
    // static destructors.
    static void Flush();
};

extern HackCout lmDbg;
