/*
 * Each body is empty, so callers link and run with their arguments unused.
 */
#include "core/lmBreakpad.h"

void lmBreakpad::BreakpadEntry(const std::string&, const std::string&) {}

void lmBreakpad::Install(const std::string&) {}

void lmBreakpad::StartServer(const std::string&) {}
