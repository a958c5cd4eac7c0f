#pragma once
// The per-user data directory below HOME and one-level directory creation.
#include <string>

// HOME (plus "/" unless it ends with one) + ".Lathmoor/Tidewisp/", both
// levels created with mode 0700. Cached by the first call that finds HOME set
// and non-empty; while HOME is unset or empty it returns "" and creates
// nothing. The result always ends with "/" when not empty.
std::string LmGetUserDirectory();

// mkdir(path, 0700): one level, the parent must exist. 0 on success, -1 on
// failure (also when it exists already).
int LmCreatePath(const std::string& path);
