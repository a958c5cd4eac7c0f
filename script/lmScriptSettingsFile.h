#pragma once
// One of the host's settings files: its magic, where it lives and the lines
// its failures write on the debug stream.
#include <string>

struct lmScriptSettingsFile {
    const char* magic;       // six characters
    std::string path;        // full path
    const char* writeError;  // the file cannot be written
    const char* openError;   // load: it cannot be opened (null: no message)
    const char* magicError;  // load: the magic is wrong
};
