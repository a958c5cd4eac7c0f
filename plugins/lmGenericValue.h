#pragma once
// A typed view of one member or element (lm_generic_value): reads and writes
// it in place, after checking the type code. Its address is found through
// its container at each access; one that cannot be found reads as empty and
// takes no write.
#include "core/lmRefCounted.h"

#include "core/lmVector2.h"

#include <cstdint>
#include <string>

class asIScriptEngine;
class lmCheckpoint;
class lmForkState;
class lmGenericArray;
class lmGenericContainer;
class lmGenericStruct;
class lmRemoteScriptObject;
class lmScriptApi;

class lmGenericValue : public lmRefCounted {
public:
    // Takes a reference on the container; the code comes from the type id.
    lmGenericValue(lmGenericContainer* container, uint32_t position, int typeId);
    explicit lmGenericValue(lmCheckpoint& checkpoint);
    ~lmGenericValue() override;
    void EnumRefs(lmEnumContext* ctx) override;

    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmGenericValue* Tidemod_Fork(lmForkState& state, lmGenericValue* target);

    int32_t GetTypeId() const { return typeCode; }
    bool GetBool();
    void SetBool(bool value);
    int8_t GetInt8();
    void SetInt8(int8_t value);
    int16_t GetInt16();
    void SetInt16(int16_t value);
    int32_t GetInt32();
    void SetInt32(int32_t value);
    int64_t GetInt64();
    void SetInt64(int64_t value);
    float GetFloat();
    void SetFloat(float value);
    std::string GetString();
    void SetString(const std::string& value);
    lmVector2 GetVec2();
    void SetVec2(const lmVector2& value);
    lmGenericArray* DereferenceArray();
    lmGenericStruct* DereferenceStruct();
    lmGenericArray* GetArray();
    lmGenericStruct* GetStruct();
    lmRemoteScriptObject* GetRemoteObject(lmScriptApi* api);

    // The member's or element's address now, or null.
    void* Address() const;
    // Resolves the container; a value made by a load then takes its type
    // from what its container holds at its position (a record naming another
    // type leaves it empty: it reads nothing and takes no write).
    void DoFinalization();
    lmGenericContainer* GetContainer() const { return container; }
    uint32_t GetPosition() const { return position; }

private:
    // The address when the code is the wanted one; otherwise the message.
    void* Checked(int32_t code, bool setting);

    lmGenericContainer* container = nullptr;
    uint32_t position = 0;
    int32_t typeCode = 0;
    // The script type id the code came from, as a save state records it.
    int typeId = 0;
    // Made by a load and not yet resolved.
    bool pending = false;
};
