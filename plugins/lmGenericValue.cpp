/*
 * Gives typed access to one member or element, named by its container and a position. The plain
 * getters and setters go through Checked, which compares type codes and asks the container for the
 * address; a null from it turns into an empty read or a dropped write. Nested arrays and structs
 * are opened as new views with this value as their parent, so a chain leads back to the root
 * object. A value made from a checkpoint has its type matched against its container in
 * DoFinalization.
 */
#include "plugins/lmGenericValue.h"

#include "plugins/lmGenericArray.h"
#include "plugins/lmGenericStruct.h"
#include "plugins/lmGenericTypeCode.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <cstring>

namespace {

const char* const kAccessing = "Incorrect type id when accessing generic value";
const char* const kSetting = "Incorrect type id when setting generic value";

template <class T>
T ReadAt(void* at)
{
    // The value starts zeroed, so a null address reads as 0 or false.
    T value{};
    if (at)
        std::memcpy(&value, at, sizeof(T));
    return value;
}

template <class T>
void WriteAt(void* at, T value)
{
    if (at)
        std::memcpy(at, &value, sizeof(T));
}

} // namespace

lmGenericValue::lmGenericValue(lmGenericContainer* c, uint32_t p, int id) : container(c), position(p), typeId(id)
{
    // Without a container the code stays 0, which no accessor accepts.
    if (container) {
        container->AddRef();
        typeCode = LmGenericTypeCode(container->GetEngine(), typeId);
    }
}

lmGenericValue::lmGenericValue(lmCheckpoint&) : pending(true) {}

lmGenericValue::~lmGenericValue()
{
    ReleaseAllReferences();
}

void lmGenericValue::EnumRefs(lmEnumContext* ctx)
{
    if (IsAddContext(ctx))
        DoFinalization();
    EnumObject(ctx, container);
    if (IsReleaseContext(ctx))
        container = nullptr;
}

void lmGenericValue::DoFinalization()
{
    if (!container)
        return;
    // The container goes first, since it can't tell the type at a position before its own member
    // list is made.
    container->DoFinalization();
    if (!pending)
        return;
    // The type is matched once only: a value that fails here keeps code 0 on later calls.
    pending = false;
    const int found = container->GetValueTypeIdRaw(position);
    // The recorded id gives way to the found one, as object ids may differ between processes. A
    // value recorded as int32 where the container now has a float gets code 0.
    if (found && LmSameKindOfTypeId(typeId, found)) {
        typeId = found;
        typeCode = LmGenericTypeCode(container->GetEngine(), found);
    } else {
        typeCode = 0;
    }
}

void* lmGenericValue::Address() const
{
    return container ? container->GetValueRaw(position) : nullptr;
}

void* lmGenericValue::Checked(int32_t code, bool setting)
{
    // Only a wrong code prints a message; a right code whose object can't be reached gives null
    // silently.
    if (typeCode != code) {
        lmScript::ScriptPuts(setting ? kSetting : kAccessing);
        return nullptr;
    }
    return Address();
}

bool lmGenericValue::GetBool() { return ReadAt<bool>(Checked(1, false)); }
void lmGenericValue::SetBool(bool v) { WriteAt(Checked(1, true), v); }
// Signed and unsigned members share a code, so a uint8 holding 200 passes the check and reads as
// -56.
int8_t lmGenericValue::GetInt8() { return ReadAt<int8_t>(Checked(2, false)); }
void lmGenericValue::SetInt8(int8_t v) { WriteAt(Checked(2, true), v); }
int16_t lmGenericValue::GetInt16() { return ReadAt<int16_t>(Checked(3, false)); }
void lmGenericValue::SetInt16(int16_t v) { WriteAt(Checked(3, true), v); }
// Enum members also have code 4 and are read and written through this pair.
int32_t lmGenericValue::GetInt32() { return ReadAt<int32_t>(Checked(4, false)); }
void lmGenericValue::SetInt32(int32_t v) { WriteAt(Checked(4, true), v); }
int64_t lmGenericValue::GetInt64() { return ReadAt<int64_t>(Checked(5, false)); }
void lmGenericValue::SetInt64(int64_t v) { WriteAt(Checked(5, true), v); }
float lmGenericValue::GetFloat() { return ReadAt<float>(Checked(6, false)); }
void lmGenericValue::SetFloat(float v) { WriteAt(Checked(6, true), v); }

std::string lmGenericValue::GetString()
{
    const auto* s = static_cast<const std::string*>(Checked(7, false));
    return s ? *s : std::string();
}

void lmGenericValue::SetString(const std::string& value)
{
    // Assignment lets the string manage its own storage, which a byte copy as in WriteAt would
    // corrupt.
    if (auto* s = static_cast<std::string*>(Checked(7, true)))
        *s = value;
}

lmVector2 lmGenericValue::GetVec2()
{
    lmVector2 v;
    if (const void* at = Checked(10, false))
        std::memcpy(&v, at, sizeof(v));
    return v;
}

void lmGenericValue::SetVec2(const lmVector2& value)
{
    if (void* at = Checked(10, true))
        std::memcpy(at, &value, sizeof(value));
}

lmGenericArray* lmGenericValue::GetArray()
{
    if (typeCode != 8) {
        lmScript::ScriptPuts(kAccessing);
        return nullptr;
    }
    // The address only shows that the array can be reached now. It isn't passed on: the view gets
    // the root and this value as parent instead.
    if (!container || !Address())
        return nullptr;
    auto* view = new lmGenericArray(container->GetRoot(), this, container->GetAllProperties(), false);
    LmAnnounceToCollector(view, lmPluginType::GenericArray);
    return view;
}

lmGenericArray* lmGenericValue::DereferenceArray()
{
    if (typeCode != 11) {
        lmScript::ScriptPuts("Incorrect type id when derferencing array");
        return nullptr;
    }
    void* at = Address();
    // The address is that of the handle, so one more read is needed to see whether it points to
    // anything. A null handle gives null without a message.
    if (!container || !at || !*static_cast<void**>(at))
        return nullptr;
    auto* view = new lmGenericArray(container->GetRoot(), this, container->GetAllProperties(), true);
    LmAnnounceToCollector(view, lmPluginType::GenericArray);
    return view;
}

lmGenericStruct* lmGenericValue::GetStruct()
{
    if (typeCode != 9) {
        lmScript::ScriptPuts(kAccessing);
        return nullptr;
    }
    if (!container || !Address())
        return nullptr;
    // The all-properties flag is handed down, so a nested struct is listed by the same rule as the
    // view above it.
    auto* view = new lmGenericStruct(container->GetRoot(), this, container->GetAllProperties(), false);
    LmAnnounceToCollector(view, lmPluginType::GenericStruct);
    return view;
}

lmGenericStruct* lmGenericValue::DereferenceStruct()
{
    if (typeCode != 12) {
        lmScript::ScriptPuts("Incorrect type id when derferencing struct");
        return nullptr;
    }
    void* at = Address();
    if (!container || !at || !*static_cast<void**>(at))
        return nullptr;
    auto* view = new lmGenericStruct(container->GetRoot(), this, container->GetAllProperties(), true);
    LmAnnounceToCollector(view, lmPluginType::GenericStruct);
    return view;
}

lmRemoteScriptObject* lmGenericValue::GetRemoteObject(lmScriptApi* api)
{
    if (typeCode != 9) {
        lmScript::ScriptPuts(kAccessing);
        return nullptr;
    }
    auto* object = static_cast<asIScriptObject*>(Address());
    asIScriptEngine* plugins = lmScriptApi::GetEngine();
    // Only objects of the plug-in engine can be wrapped; a game object has the right code but
    // gives null, without a message.
    if (!api || !object || !plugins || object->GetEngine() != plugins)
        return nullptr;
    auto* remote = new lmRemoteScriptObject(api, object);
    LmAnnounceToCollector(remote, lmPluginType::RemoteScriptObject);
    return remote;
}
