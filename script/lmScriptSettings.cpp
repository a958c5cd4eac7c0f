/*
 * Turns script objects into small settings files and back. Config, FogPresets and Stats each
 * describe one kind of file; Save passes that description to Encode and writes the bytes, while
 * Load reads the file and hands its bytes to Decode. The lmScript methods at the end join the two
 * halves for scripts, passing _instance as the host that walks the object's properties. They drop
 * the result, so a failure shows only on the debug stream.
 */
#include "script/lmScriptSettings.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/LmStrings.h"
#include "core/LmUserDirectory.h"
#include "core/lmBinaryObject.h"
#include "script/lmScript.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace lmScriptSettings {

namespace {

// Settings files are small; anything far larger is not one of ours.
constexpr long kMaxFileSize = 64L << 20;

// Writes 48 + 16 + 32 = 96 bits, so the record after it starts on byte 12. The magic goes out
// without a terminating null.
void WriteHeader(lmBinaryObject* s, const char* magic, uint32_t size)
{
    const uint16_t version = 1;
    s->WriteBits(magic, 48);
    s->WriteBits(&version, 16);
    s->WriteBits(&size, 32);
}

} // namespace

lmScriptSettingsFile Config()
{
    // The null openError keeps Load silent when the file cannot be opened, unless something other
    // than a regular file is in its place.
    return {"TW_CFG", LmGetUserDirectory() + "user/tmconfig", "Error opening config to write!\n", nullptr,
            "Error loading config!\n"};
}

lmScriptSettingsFile FogPresets()
{
    return {"TW_FOG", LmGetUserDirectory() + "user/fog_presets", "Error opening fog presets to write!\n", nullptr,
            "Error loading fog presets!\n"};
}

// Slot 4294967295 becomes -1 and so names "user/stats-1".
lmScriptSettingsFile Stats(unsigned int slot)
{
    // The slot is printed as a signed number, as the files have always been
    // named.
    return {"TW_STA", LmGetUserDirectory() + "user/stats" + lmToStringStd(int(slot)),
            "Error opening stats file to write!\n", "Failed to open stats: ", "Error loading stats!\n"};
}

std::string Encode(lmScript* host, const lmScriptSettingsFile& file, asIScriptObject* object)
{
    // The header holds the total size, which is known only after the record is written, so a dry
    // run counts it first. Both passes must write the same bits. An object without persisted
    // properties takes 96 + 4 bits, giving n = 13.
    lmBinaryObject counter;
    counter.BeginDryRun();
    WriteHeader(&counter, file.magic, 0);
    host->SaveObjectBinaryScript(&counter, object);
    const unsigned int n = counter.GetByteCount();

    lmBinaryObject stream(n);
    WriteHeader(&stream, file.magic, n);
    host->SaveObjectBinaryScript(&stream, object);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), n);
}

bool Decode(lmScript* host, const lmScriptSettingsFile& file, const unsigned char* bytes, unsigned int size,
            asIScriptObject* object)
{
    lmBinaryObject in(bytes, size);
    char magic[6] = {};
    if (!in.ReadBits(magic, 48) || std::memcmp(magic, file.magic, 6) != 0) {
        lmDbg << file.magicError;
        return false;
    }
    // Version and size are not checked: a short file ends its record early.
    uint16_t version = 0;
    uint32_t total = 0;
    in.ReadBits(&version, 16);
    in.ReadBits(&total, 32);
    // Properties are stored as they are read, so a record found corrupt halfway returns false with
    // the earlier ones already changed. A wrong magic returns before the object is touched.
    return host->LoadObjectBinaryScript(&in, object) == 1;
}

bool Save(lmScript* host, const lmScriptSettingsFile& file, asIScriptObject* object)
{
    if (!host || !object) {
        lmDbg << "No object to save in " << file.path << "\n";
        return false;
    }
    const std::string bytes = Encode(host, file, object);
    // Settings are the player's own: on disk before they replace the old.
    if (!LmWriteFileReplacing(file.path, bytes.data(), bytes.size(), true)) {
        lmDbg << file.writeError;
        return false;
    }
    return true;
}

bool Load(lmScript* host, const lmScriptSettingsFile& file, asIScriptObject* object)
{
    if (!host || !object) {
        lmDbg << "No object to load from " << file.path << "\n";
        return false;
    }
    // Regular files only: a FIFO in the file's place must not hang start-up.
    bool notRegular = false;
    FILE* f = LmOpenRegularFile(file.path, &notRegular);
    if (!f) {
        if (notRegular)
            lmDbg << "Cannot read " << file.path << ": it is not a regular file\n";
        else if (file.openError)
            lmDbg << file.openError << file.path << "\n";
        return false;
    }
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    std::rewind(f);
    // A failed seek leaves length at -1 and is refused here too. The upper limit also keeps the
    // later cast of the size to unsigned lossless.
    if (length < 0 || length > kMaxFileSize) {
        std::fclose(f);
        lmDbg << "Cannot read " << file.path << "\n";
        return false;
    }
    // The extra byte keeps the buffer non-empty for an empty file, which Decode then refuses by
    // its magic.
    std::vector<unsigned char> bytes(size_t(length) + 1);
    const size_t got = std::fread(bytes.data(), 1, size_t(length), f);
    std::fclose(f);
    return Decode(host, file, bytes.data(), unsigned(got), object);
}

} // namespace lmScriptSettings

void lmScript::SaveConfigPersist(asIScriptObject* object)
{
    lmScriptSettings::Save(_instance, lmScriptSettings::Config(), object);
}

void lmScript::LoadConfigPersist(asIScriptObject* object)
{
    lmScriptSettings::Load(_instance, lmScriptSettings::Config(), object);
}

void lmScript::SaveFogPresets(asIScriptObject* object)
{
    lmScriptSettings::Save(_instance, lmScriptSettings::FogPresets(), object);
}

void lmScript::LoadFogPresets(asIScriptObject* object)
{
    lmScriptSettings::Load(_instance, lmScriptSettings::FogPresets(), object);
}

void lmScript::SaveStatsPersist(asIScriptObject* object, unsigned int slot)
{
    lmScriptSettings::Save(_instance, lmScriptSettings::Stats(slot), object);
}

void lmScript::LoadStatsPersist(asIScriptObject* object, unsigned int slot)
{
    lmScriptSettings::Load(_instance, lmScriptSettings::Stats(slot), object);
}
