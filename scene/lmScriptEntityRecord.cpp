// Entity records of level segments (members of the script host, defined
// here beside the entity they read and write).
//
// Main stream, per record: uid (32 bits; bit 31 set marks a removal record,
// never an entity), class name length (6) and name (6 per character), x and
// y (WriteFloat 32, 8), angle (WriteAngle 16), property 5 (low 8 bits),
// properties 6 and 7 (1 bit each: greater than 0), property 8 (1 bit), then
// the object record of the persisted properties. The side stream holds, for
// each record that says "entity", its length and real class name.
//
// Records arrive from other players' levels: every field is checked against
// the bits that remain, and a record is only ever turned into an object of
// a class of module "main" derived from "entity" whose property 0 is an
// lm_entity@.
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "core/lmBinaryObject.h"
#include "scene/lmEntity.h"

#include <angelscript.h>

#include <cstring>
#include <string>

namespace {

constexpr unsigned kMaxName = 63;
// x, y, angle, property 5, properties 6 to 8.
constexpr unsigned kHeadBits = 40 + 40 + 16 + 8 + 3;

uint64_t Remaining(const lmBinaryObject* s)
{
    const uint64_t total = uint64_t(s->GetSize()) * 8;
    return s->GetIndex() >= total ? 0 : total - s->GetIndex();
}

bool ReadName(lmBinaryObject* s, std::string* name)
{
    uint8_t length = 0;
    if (!s->ReadBits(&length, 6) || Remaining(s) < uint64_t(length) * 6)
        return false;
    char buffer[kMaxName + 1] = {};
    s->ReadString6Bit(buffer, length);
    name->assign(buffer, length);
    return true;
}

void WriteName(lmBinaryObject* s, const std::string& name)
{
    const uint8_t length = uint8_t(name.size());
    s->WriteBits(&length, 6);
    s->WriteString6Bit(name.data(), length);
}

struct Head {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    uint8_t p5 = 0;
    uint8_t p6 = 0;
    uint8_t p7 = 0;
    uint8_t p8 = 0;
};

bool ReadHead(lmBinaryObject* s, Head* h)
{
    if (Remaining(s) < kHeadBits)
        return false;
    s->ReadFloat(&h->x, 32, 8);
    s->ReadFloat(&h->y, 32, 8);
    s->ReadAngle(&h->angle, 16);
    s->ReadBits(&h->p5, 8);
    s->ReadBits(&h->p6, 1);
    s->ReadBits(&h->p7, 1);
    s->ReadBits(&h->p8, 1);
    return true;
}

bool IsMovedName(const std::string& name)
{
    return name == "entity" || (name.size() >= 2 && name.compare(0, 2, "z_") == 0);
}

} // namespace

int lmScript::SaveEntity(lmEntity* entity, lmBinaryObject* stream, lmBinaryObject* side)
{
    asIScriptObject* object = entity ? entity->GetScriptObject() : nullptr;
    if (!object || !stream)
        return -1;
    const std::string name = object->GetObjectType()->GetName();
    if (name.size() > kMaxName) {
        lmDbg << "Entity of class " << name << " not saved: class names have at most 63 characters\n";
        return -1;
    }
    std::string recordName = name;
    if (side && IsMovedName(name)) {
        WriteName(side, name);
        recordName = "entity";
    }
    const uint32_t uid = entity->GetUid();
    stream->WriteBits(&uid, 32);
    WriteName(stream, recordName);
    const lmVector2 p = entity->GetPosition();
    stream->WriteFloat(p.x, 32, 8);
    stream->WriteFloat(p.y, 32, 8);
    stream->WriteAngle(entity->GetAngle(), 16);
    const uint8_t p5 = uint8_t(entity->GetInt(0) & 0xFF);
    const uint8_t p6 = entity->GetInt(1) > 0 ? 1 : 0;
    const uint8_t p7 = entity->GetInt(2) > 0 ? 1 : 0;
    const uint8_t p8 = entity->GetFlag() ? 1 : 0;
    stream->WriteBits(&p5, 8);
    stream->WriteBits(&p6, 1);
    stream->WriteBits(&p7, 1);
    stream->WriteBits(&p8, 1);
    SaveObjectBinaryScript(stream, object);
    return 1;
}

int lmScript::LoadEntity(lmBinaryObject* stream, lmEntity** entity, lmBinaryObject* side)
{
    if (entity)
        *entity = nullptr;
    if (!stream)
        return -1;
    uint32_t uid = 0;
    if (!stream->ReadBits(&uid, 32)) {
        lmDbg << "Entity record cut short\n";
        return -1;
    }
    if (uid & 0x80000000u)
        return -1;
    std::string name;
    Head head;
    if (!ReadName(stream, &name) || !ReadHead(stream, &head)) {
        lmDbg << "Entity record cut short\n";
        return -1;
    }
    if (name == "entity" && side && !ReadName(side, &name)) {
        lmDbg << "Entity record's class name missing from its name stream\n";
        SkipObjectBinaryScript(stream);
        return -1;
    }

    asITypeInfo* type = module ? module->GetTypeInfoByName(name.c_str()) : nullptr;
    bool isEntity = false;
    for (asITypeInfo* t = type; t && !isEntity; t = t->GetBaseType())
        isEntity = std::strcmp(t->GetName(), "entity") == 0;
    const bool usable = isEntity && (type->GetFlags() & asOBJ_SCRIPT_OBJECT) && !(type->GetFlags() & asOBJ_ABSTRACT) &&
                        type->GetPropertyCount() > 0 && entityTypeId &&
                        [&] {
                            int typeId = 0;
                            type->GetProperty(0, nullptr, &typeId);
                            return typeId == (entityTypeId | asTYPEID_OBJHANDLE);
                        }();
    asIScriptObject* object =
        usable ? static_cast<asIScriptObject*>(engine->CreateScriptObject(type)) : nullptr;
    lmEntity* made = object ? *static_cast<lmEntity**>(object->GetAddressOfProperty(0)) : nullptr;
    if (!made) {
        lmDbg << "Entity record of class " << name << " dropped: no entity class of that name\n";
        SkipObjectBinaryScript(stream);
        if (object)
            object->Release();
        return -1;
    }

    made->SetUid(uid);
    made->SetPosition(lmVector2(head.x, head.y));
    made->SetAngle(head.angle);
    made->SetInt(0, head.p5);
    made->SetInt(1, head.p6 ? 1 : -1);
    made->SetInt(2, head.p7 ? 1 : -1);
    made->SetFlag(head.p8 != 0);
    if (!LoadObjectBinaryScript(stream, object)) {
        // The reader has said what was wrong; the half-read entity is dropped.
        object->Release();
        return -1;
    }

    if (entityOnLoad) {
        asIScriptContext* ctx = engine->CreateContext();
        if (ctx && ctx->Prepare(entityOnLoad) >= 0 && ctx->SetObject(object) >= 0)
            ExecuteSelectedScript(ctx, false);
        if (ctx)
            ctx->Release();
    }
    made->AddRef();
    if (entity)
        *entity = made;
    else
        made->Release();
    // The entity keeps its own reference to the object.
    object->Release();
    return 1;
}

int lmScript::ParseEntityVoid(lmBinaryObject* stream)
{
    if (!stream)
        return 0;
    uint32_t uid = 0;
    if (!stream->ReadBits(&uid, 32) || (uid & 0x80000000u))
        return 0;
    std::string name;
    Head head;
    if (!ReadName(stream, &name) || !ReadHead(stream, &head))
        return 0;
    int value = 0;
    if (name.compare(0, 6, "enemy_") == 0) {
        const auto it = enemyTable.find(name.substr(6));
        if (it != enemyTable.end())
            value = it->second;
    }
    SkipObjectBinaryScript(stream);
    return value;
}

bool lmScript::SkipEntityRecord(lmBinaryObject* stream)
{
    uint32_t uid = 0;
    if (!stream || Remaining(stream) < 32 || !stream->ReadBits(&uid, 32))
        return false;
    if (uid & 0x80000000u)
        return true;
    std::string name;
    Head head;
    return ReadName(stream, &name) && ReadHead(stream, &head) && SkipObjectRecord(stream);
}

bool lmScript::CompareEntityBinary(lmEntity* entity, lmBinaryObject* stored)
{
    if (!stored)
        return false;
    lmBinaryObject dry;
    dry.BeginDryRun();
    SaveEntity(entity, &dry, nullptr);
    const unsigned n = dry.GetByteCount();

    const unsigned start = stored->GetIndex();
    ParseEntityVoid(stored);
    const unsigned end = stored->GetIndex();
    const unsigned storedBytes = (end - start + 7) / 8;
    if (n == 0 || n != storedBytes)
        return false;

    lmBinaryObject mine(n);
    SaveEntity(entity, &mine, nullptr);
    lmBinaryObject copy(n);
    stored->SetIndex(start);
    for (unsigned left = end - start; left > 0;) {
        const unsigned chunk = left > 32 ? 32 : left;
        uint32_t bits = 0;
        stored->ReadBits(&bits, chunk);
        copy.WriteBits(&bits, chunk);
        left -= chunk;
    }
    stored->SetIndex(end);
    return std::memcmp(mine.GetData(), copy.GetData(), n) == 0;
}

uint32_t lmScript::IsEntityEnemy(lmEntity* entity)
{
    asIScriptObject* object = entity ? entity->GetScriptObject() : nullptr;
    if (!object || !engine)
        return 0;
    const asITypeInfo* type = engine->GetTypeInfoById(object->GetTypeId());
    if (!type || std::strncmp(type->GetName(), "enemy_", 6) != 0)
        return 0;
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i) {
        const char* name = object->GetPropertyName(i);
        if (!name || std::strcmp(name, "life_max") != 0)
            continue;
        // Another type under that name would be read as bytes it is not.
        const int typeId = object->GetPropertyTypeId(i);
        if (typeId != asTYPEID_INT32 && typeId != asTYPEID_UINT32)
            return 0;
        uint32_t value = 0;
        std::memcpy(&value, object->GetAddressOfProperty(i), 4);
        return value;
    }
    return 0;
}
