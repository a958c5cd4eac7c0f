#pragma once
// File helpers of the level-sharing client. Names that come from outside (a
// link, a downloaded replay, the site's reply) are only ever used as one file
// name inside a known folder.
#include <string>
#include <vector>

// False for an empty name and for one holding '/', ".." or a NUL byte.
bool LmIsSafeFileName(const std::string& name);

// Reads at most maxBytes from the start of path, only when it is a regular
// file: the open does not block (a FIFO or device is refused at once). False
// when it cannot be opened or is no regular file.
bool LmReadRegularFile(const std::string& path, size_t maxBytes, std::string* bytes);

// Writes the bytes to a temporary file beside path and renames it over path,
// so a failure never leaves a cut or emptied file. False on any failure.
bool LmWriteFileReplacing(const std::string& path, const void* bytes, size_t size);
