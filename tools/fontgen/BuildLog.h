#pragma once
// The content tools build with the engine's own classes, whose debug lines
// go to standard output as well as to output.log in the tools' work dir.
// During a build those lines are expected (a set that is not there before
// its first build, one about to be replaced), and in the build's output they
// would read as faults: they are kept back and shown only when the tool
// fails. output.log in the work dir keeps them all.
#include <cstdio>
#include <iostream>
#include <sstream>

class TwBuildLog {
public:
    TwBuildLog() : console(std::cout.rdbuf(held.rdbuf())) {}
    ~TwBuildLog() { std::cout.rdbuf(console); }
    TwBuildLog(const TwBuildLog&) = delete;
    TwBuildLog& operator=(const TwBuildLog&) = delete;

    // The lines held back, on standard error.
    void Show() const { std::fputs(held.str().c_str(), stderr); }

private:
    std::ostringstream held;
    std::streambuf* console;
};
