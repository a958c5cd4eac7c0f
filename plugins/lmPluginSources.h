#pragma once
// Where plug-in sources come from. Sections are named relative to the user
// directory ("user/script_src/wisp.as"), so a blob never carries the home
// folder's path. A plug-in, and every file it includes, is a regular file in
// the user's script folders (user/script_src/, user/level_src/): a name that
// is empty, absolute, holds ".." or a NUL is refused, and so is anything else.
#include <string>

class CScriptBuilder;

// The section of a plug-in source name: user/script_src/<name> when that is
// a file, else user/level_src/<name>; empty for a refused name.
std::string LmPluginSourceSection(const std::string& name);
// "ENTRYPOINT_" and the name upper-cased, each byte but A to Z written "_".
std::string LmPluginEntryWord(const std::string& name);
// Reads the section's file (below the user directory) into the builder; 0
// when it was added before, below 0 after a compiler message when refused or
// unreadable. "from" names the including section for the message.
int LmPluginAddSection(CScriptBuilder* builder, const std::string& section, const std::string& from);
// The builder's include callback for plug-ins.
int LmPluginIncludeSection(const char* include, const char* from, CScriptBuilder* builder, void* param);
