// Building module "main" from source, and its byte-code cache "TW_CAS":
// magic, version 1, total size, the persisted-property table (metadata does
// not survive compilation), then the engine's byte code with debug
// information kept, so error reports still name sections and lines.
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/lmBinaryObject.h"
#include "script/lmScriptByteCodeStream.h"

#include <angelscript.h>
#include <scriptbuilder/scriptbuilder.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char kMagic[6] = {'T', 'W', '_', 'C', 'A', 'S'};

std::string CachePath(const char* module)
{
    return std::string("content/scripts/") + module + "3";
}

void WriteU8(lmBinaryObject* s, uint8_t v) { s->WriteBits(&v, 8); }
void WriteU16(lmBinaryObject* s, uint16_t v) { s->WriteBits(&v, 16); }
void WriteU32(lmBinaryObject* s, uint32_t v) { s->WriteBits(&v, 32); }

// One length byte, then the name; names are limited to 255 bytes.
void WriteName(lmBinaryObject* s, const std::string& name)
{
    const size_t n = name.size() > 255 ? 255 : name.size();
    WriteU8(s, uint8_t(n));
    if (n)
        s->WriteBits(name.data(), unsigned(n * 8));
}

// False once the stream is exhausted; the field then stays zero.
bool ReadName(lmBinaryObject* s, std::string* out)
{
    uint8_t length = 0;
    const bool ok = s->ReadBits(&length, 8);
    char buffer[256] = {};
    const bool body = length == 0 || s->ReadBits(buffer, unsigned(length) * 8);
    *out = std::string(buffer);  // up to the first zero byte
    return ok && body;
}

bool ReadWholeFile(const std::string& path, std::string* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out->append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Adds a script file as a section named by its path; 0 when that section
// was added before, below 0 (after a compiler message) when it cannot be read.
int AddSection(CScriptBuilder* builder, const std::string& path)
{
    std::string code;
    if (!ReadWholeFile(path, &code)) {
        const std::string message = "Failed to open script file '" + path + "'";
        builder->GetModule()->GetEngine()->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, message.c_str());
        return -1;
    }
    return builder->AddSectionFromMemory(path.c_str(), code.data(), unsigned(code.size()), 0);
}

// An include directive: relative to the including section's folder unless
// absolute, with "." and ".." folded away, so that one file included under
// two spellings is one section.
int IncludeSection(const char* include, const char* from, CScriptBuilder* builder, void*)
{
    std::string name = include ? include : "";
    if (name.empty() || name[0] != '/') {
        const std::string including = from ? from : "";
        const size_t slash = including.find_last_of('/');
        name = (slash == std::string::npos ? std::string() : including.substr(0, slash + 1)) + name;
    }
    name = std::filesystem::path(name).lexically_normal().generic_string();
    return AddSection(builder, name) < 0 ? -1 : 0;
}

} // namespace

bool lmScript::ReadCacheTable(lmBinaryObject* in, std::map<std::string, std::vector<std::string>>* table)
{
    char magic[6] = {};
    in->ReadBits(magic, 48);
    if (std::memcmp(magic, kMagic, 6) != 0) {
        lmDbg << "Script data invalid!\n";
        return false;
    }
    uint16_t version = 0;
    uint32_t total = 0;
    uint32_t classes = 0;
    in->ReadBits(&version, 16);
    in->ReadBits(&total, 32);
    in->ReadBits(&classes, 32);
    // A short file degrades to empty records; stop at its end rather than
    // walking a count that only garbage could have produced.
    for (uint32_t c = 0; c < classes; ++c) {
        uint32_t properties = 0;
        std::string name;
        const bool more = in->ReadBits(&properties, 32) && ReadName(in, &name);
        std::vector<std::string>& entry = (*table)[name];
        if (!more)
            break;
        for (uint32_t p = 0; p < properties; ++p) {
            std::string property;
            if (!ReadName(in, &property))
                break;
            entry.push_back(property);
        }
    }
    return true;
}

void lmScript::BuildScript(const char* moduleName, const char* file)
{
    BuildOrLoadScript(moduleName, file);
    if (engine && moduleName && std::strcmp(moduleName, "main") == 0)
        CacheEntryPoints(engine->GetModule(moduleName, asGM_ONLY_IF_EXISTS));
}

void lmScript::BuildOrLoadScript(const char* moduleName, const char* file)
{
    CScriptBuilder builder;
    builder.DefineWord("EDITOR");
    builder.DefineWord("GAMELINK");
    if (!engine || builder.StartNewModule(engine, moduleName) < 0) {
        lmDbg << "Failed to start new module: " << moduleName << "\n";
        return;
    }

    std::string name = file ? file : "";
    if (name.size() > 255)
        name.resize(255);
    const std::string path = "content_src/scripts/source/" + name;
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        LoadByteCode(moduleName);
        return;
    }
    std::fclose(probe);
    // Sections are named by their path relative to the working directory
    // (the game's folder), not the absolute one the builder would use: the
    // names are stored in the byte-code cache, which must not change with
    // the folder the game is installed in.
    builder.SetIncludeCallback(IncludeSection, nullptr);
    if (AddSection(&builder, path) < 0) {
        LoadByteCode(moduleName);
        return;
    }
    const int built = builder.BuildModule();

    // The builder reads metadata as a list; each entry is judged on its own.
    persistTable.clear();
    if (asIScriptModule* m = builder.GetModule()) {
        for (asUINT t = 0; t < m->GetObjectTypeCount(); ++t) {
            asITypeInfo* type = m->GetObjectTypeByIndex(t);
            for (asUINT p = 0; p < type->GetPropertyCount(); ++p) {
                const char* propertyName = nullptr;
                type->GetProperty(p, &propertyName);
                bool persisted = false;
                for (const std::string& meta : builder.GetMetadataForTypeProperty(type->GetTypeId(), int(p))) {
                    if (meta == "persist") {
                        if (!persisted)
                            persistTable[type->GetName()].push_back(propertyName ? propertyName : "");
                        persisted = true;
                    } else if (!meta.empty()) {
                        std::printf("Unexpected annotation '%s'\n", meta.c_str());
                    }
                }
            }
        }
    }
    std::fflush(stdout);

    if (built < 0) {
        LoadByteCode(moduleName);
        return;
    }
    SaveByteCode(moduleName);
    std::printf("ByteCode Saved\n");
    std::fflush(stdout);
}

void lmScript::SaveByteCodeBinary(const char* moduleName, lmBinaryObject* stream, unsigned int size)
{
    asIScriptModule* m = engine ? engine->GetModule(moduleName, asGM_ONLY_IF_EXISTS) : nullptr;
    stream->WriteBits(kMagic, 48);
    WriteU16(stream, 1);
    WriteU32(stream, size);
    WriteU32(stream, uint32_t(persistTable.size()));
    for (const auto& entry : persistTable) {
        WriteU32(stream, uint32_t(entry.second.size()));
        WriteName(stream, entry.first);
        for (const std::string& property : entry.second)
            WriteName(stream, property);
    }
    if (m) {
        lmScriptByteCodeStream code(stream);
        m->SaveByteCode(&code, false);
    }
}

void lmScript::SaveByteCode(const char* moduleName)
{
    lmBinaryObject counter;
    counter.BeginDryRun();
    SaveByteCodeBinary(moduleName, &counter, 0);
    const unsigned int count = counter.GetByteCount();

    lmBinaryObject stream(count);
    SaveByteCodeBinary(moduleName, &stream, count);

    // Replaced whole, so a crash or a full disk never leaves a half-written
    // cache behind.
    LmWriteFileReplacing(CachePath(moduleName), stream.GetData(), count);
}

bool lmScript::LoadByteCodeImage(const char* moduleName, const unsigned char* bytes, unsigned int size)
{
    asIScriptModule* m = engine ? engine->GetModule(moduleName, asGM_ONLY_IF_EXISTS) : nullptr;
    // The engine's byte-code loader trusts its input, so a cache whose
    // recorded size is not its real size (truncated, or grown by something
    // else) never reaches it.
    uint32_t total = 0;
    if (size >= 12)
        std::memcpy(&total, bytes + 8, 4);
    if (size >= 6 && std::memcmp(bytes, kMagic, 6) == 0 && total != size) {
        lmDbg << "Script data invalid!\n";
        return false;
    }
    lmBinaryObject in(bytes, size);
    if (!ReadCacheTable(&in, &persistTable))
        return false;
    if (m) {
        lmScriptByteCodeStream code(&in);
        m->LoadByteCode(&code);
    }
    return true;
}

void lmScript::LoadByteCode(const char* moduleName)
{
    FILE* f = std::fopen(CachePath(moduleName).c_str(), "rb");
    if (!f)
        return;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > (1u << 30))
            break;
    }
    std::fclose(f);
    LoadByteCodeImage(moduleName, bytes.data(), unsigned(bytes.size()));
}
