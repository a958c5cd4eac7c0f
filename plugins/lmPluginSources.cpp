/*
 * Finds, checks and reads the source files of a plug-in for the script builder. A source name
 * first becomes a section, a path relative to the user directory; adding the section checks that
 * path again, reads the file and gives its text to the builder. As the builder's include callback,
 * the last function turns an include into another section and adds it the same way, so nested
 * includes pass the same checks. A refusal while adding writes an engine message and gives a
 * negative result.
 */
#include "plugins/lmPluginSources.h"

#include "core/LmFiles.h"
#include "core/LmUserDirectory.h"

#include <angelscript.h>
#include <scriptbuilder/scriptbuilder.h>

#include <sys/stat.h>

namespace {

// A plug-in file is at most this big.
constexpr size_t kMaxSourceBytes = size_t(8) << 20;

// The order is the search order: the first folder wins when both hold the name. The closing slash
// matters to InScriptFolder, whose prefix test would otherwise accept "user/script_src2/a.as".
const char* const kFolders[] = {"user/script_src/", "user/level_src/"};

// A relative path of plain components: no empty one, no "..", no NUL.
bool IsPlainRelative(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos)
        return false;
    size_t at = 0;
    // Going on while at equals the size lets a closing slash yield an empty last part: "lib/" has
    // size 4, its second round starts at 4 and refuses it. For "lib/a.as", of size 8, at ends as
    // 9.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part.empty() || part == "..")
            return false;
        at = end + 1;
    }
    return true;
}

bool InScriptFolder(const std::string& section)
{
    for (const char* folder : kFolders)
        if (section.compare(0, std::string(folder).size(), folder) == 0)
            return true;
    return false;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The builder must have started a module, which is what gives it the engine written to here. The
// result is -1 so that callers can return the refusal directly.
int Refuse(CScriptBuilder* builder, const std::string& where, const std::string& message)
{
    builder->GetEngine()->WriteMessage(where.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
    return -1;
}

} // namespace

std::string LmPluginSourceSection(const std::string& name)
{
    if (!IsPlainRelative(name))
        return std::string();
    const std::string user = LmGetUserDirectory();
    const std::string first = std::string(kFolders[0]) + name;
    if (IsRegularFile(user + first))
        return first;
    const std::string second = std::string(kFolders[1]) + name;
    // With the file in neither folder the first path is still returned, so that adding it fails
    // with a message naming a path.
    return IsRegularFile(user + second) ? second : first;
}

std::string LmPluginEntryWord(const std::string& name)
{
    std::string word = "ENTRYPOINT_";
    // Digits and dots turn into "_" as well: "wisp2.as" gives "ENTRYPOINT_WISP__AS".
    for (char c : name) {
        const char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        word += (upper >= 'A' && upper <= 'Z') ? upper : '_';
    }
    return word;
}

int LmPluginAddSection(CScriptBuilder* builder, const std::string& section, const std::string& from)
{
    const std::string where = from.empty() ? section : from;
    if (!IsPlainRelative(section) || !InScriptFolder(section))
        return Refuse(builder, where, "Refused plug-in file '" + section + "'");
    std::string code;
    const std::string path = LmGetUserDirectory() + section;
    if (!LmReadRegularFile(path, kMaxSourceBytes + 1, &code))
        return Refuse(builder, where, "Failed to open script file '" + section + "'");
    if (code.size() > kMaxSourceBytes)
        return Refuse(builder, where, "Plug-in file '" + section + "' is larger than 8 MiB");
    return builder->AddSectionFromMemory(section.c_str(), code.data(), unsigned(code.size()), 0);
}

int LmPluginIncludeSection(const char* include, const char* from, CScriptBuilder* builder, void*)
{
    const std::string name = include ? include : "";
    const std::string including = from ? from : "";
    // Relative to the including file's folder, and never outside the folders.
    if (!IsPlainRelative(name))
        return Refuse(builder, including, "Refused plug-in include '" + name + "'");
    // "lib/b.as" included from "user/level_src/a.as" becomes "user/level_src/lib/b.as". Without an
    // including name the folder is empty, and the include must itself begin with a script folder.
    const size_t slash = including.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : including.substr(0, slash + 1);
    // The builder takes a negative result as failure. Its own 1 for a new section and 0 for one
    // added before both become 0, so two files may include each other.
    return LmPluginAddSection(builder, folder + name, including) < 0 ? -1 : 0;
}
