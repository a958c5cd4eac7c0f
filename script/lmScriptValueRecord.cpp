// Writing and reading script value records (format in lmScriptValueRecord.h).
// Records are read back by property name into an object of the current
// script class, so data written by older scripts still loads: records of
// unknown properties are read and dropped, missing ones keep their values.
//
// Reading is hardened for data from other players: nesting is bounded, a
// count or string length that the remaining bits cannot hold is refused, and
// only properties whose type the format covers are ever touched.
#include "script/lmScript.h"
#include "script/lmScriptValueRecord.h"

#include "core/HackCout.h"
#include "core/lmBinaryObject.h"
#include "core/lmVector2.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>

#include <cstring>
#include <string>

using namespace lmScriptValueRecord;

namespace {

// How a property's type maps onto the format. tag 0: not covered, so the
// property is neither written nor read.
struct Shape {
    uint8_t tag = 0;         // value tag, or kTagArray
    uint8_t elementTag = 0;  // for arrays
    bool IsArray() const { return tag == kTagArray; }
    // The value tag of one element (the property itself when not an array).
    uint8_t Kind() const { return IsArray() ? elementTag : tag; }
};

bool IsScriptObjectByValue(int typeId)
{
    return (typeId & asTYPEID_SCRIPTOBJECT) && !(typeId & asTYPEID_OBJHANDLE);
}

Shape ShapeOf(asIScriptEngine* engine, const lmScriptTypeList* types, int typeId)
{
    const struct {
        int id;
        uint8_t tag;
        uint8_t element;
    } listed[] = {
        {types->boolType, kTagBool, 0},          {types->intType, kTagInt, 0},
        {types->uintType, kTagUint, 0},          {types->floatType, kTagFloat, 0},
        {types->stringType, kTagString, 0},      {types->vec2Type, kTagVec2, 0},
        {types->arrayBoolType, kTagArray, kTagBool},     {types->arrayIntType, kTagArray, kTagInt},
        {types->arrayUintType, kTagArray, kTagUint},     {types->arrayFloatType, kTagArray, kTagFloat},
        {types->arrayStringType, kTagArray, kTagString}, {types->arrayVec2Type, kTagArray, kTagVec2},
    };
    Shape shape;
    for (const auto& l : listed) {
        if (l.id > 0 && l.id == typeId) {
            shape.tag = l.tag;
            shape.elementTag = l.element;
            return shape;
        }
    }
    if (typeId & asTYPEID_OBJHANDLE)
        return shape;
    if (IsScriptObjectByValue(typeId)) {
        shape.tag = kTagObject;
        return shape;
    }
    // Other arrays only of script objects held by value: anything else
    // (handles, engine types, other primitives) has no place in the format.
    asITypeInfo* info = engine ? engine->GetTypeInfoById(typeId) : nullptr;
    if (info && std::strcmp(info->GetName(), "array") == 0 && IsScriptObjectByValue(info->GetSubTypeId())) {
        shape.tag = kTagArray;
        shape.elementTag = kTagObject;
    }
    return shape;
}

// The property at index when its type is still the one the index recorded
// (two classes of one name share one entry, with their own layouts).
bool PropertyMatches(asIScriptObject* object, const lmScriptEntityPropertyData& data)
{
    return object && data.index >= 0 && asUINT(data.index) < object->GetPropertyCount() &&
           object->GetPropertyTypeId(asUINT(data.index)) == data.typeId;
}

uint64_t RemainingBits(const lmBinaryObject* s)
{
    const uint64_t total = uint64_t(s->GetSize()) * 8;
    return s->GetIndex() >= total ? 0 : total - s->GetIndex();
}

class Writer {
public:
    Writer(lmScript* host, lmScriptTypeList* types, lmBinaryObject* s) : host(host), types(types), s(s) {}

    void Property(asIScriptObject* object, const lmScriptEntityPropertyData& data)
    {
        if (!PropertyMatches(object, data))
            return;
        const Shape shape = ShapeOf(object->GetEngine(), types, data.typeId);
        if (!shape.tag)
            return;
        const char* rawName = object->GetPropertyName(asUINT(data.index));
        const std::string name = rawName ? rawName : "";
        void* address = object->GetAddressOfProperty(asUINT(data.index));

        Header(shape.tag, name);
        if (shape.IsArray()) {
            Array(shape.elementTag, static_cast<CScriptArray*>(address));
        } else if (shape.tag == kTagString) {
            String(address ? *static_cast<const std::string*>(address) : std::string(), &name);
        } else {
            Value(shape.tag, address);
        }
    }

    void Object(asIScriptObject* object)
    {
        // Deeper objects are written empty, so that everything written reads
        // back under the reader's bound.
        if (object && depth >= kMaxDepth) {
            lmDbg << "Script value record: objects nested deeper than " << kMaxDepth << " not written\n";
            object = nullptr;
        }
        lmScript::PropertyMap* entry =
            object ? host->GetEntityType(object->GetObjectType()->GetName()) : nullptr;
        if (entry) {
            ++depth;
            for (const auto& property : *entry)
                Property(object, property.second);
            --depth;
        }
        const uint8_t end = kTagEnd;
        s->WriteBits(&end, 4);
    }

private:
    void Header(uint8_t tag, const std::string& name)
    {
        const uint8_t length = name.size() > kMaxNameLength ? 0 : uint8_t(name.size());
        s->WriteBits(&tag, 4);
        s->WriteBits(&length, 6);
        s->WriteString6Bit(name.data(), length);
    }

    // With a header name, every chunk after the first repeats the record's
    // header; inside arrays chunks follow one another.
    void String(const std::string& text, const std::string* headerName)
    {
        size_t offset = 0;
        for (;;) {
            const size_t rest = text.size() - offset;
            const uint16_t n = rest >= kChunkLength ? uint16_t(kChunkLength) : uint16_t(rest);
            s->WriteBits(&n, 16);
            if (n)
                s->WriteBits(text.data() + offset, unsigned(n) * 8);
            offset += n;
            if (n < kChunkLength)
                return;
            if (headerName)
                Header(kTagString, *headerName);
        }
    }

    static unsigned ChunkCount(const std::string& text) { return unsigned(text.size() / kChunkLength) + 1; }

    void Array(uint8_t elementTag, CScriptArray* array)
    {
        const unsigned size = array ? array->GetSize() : 0;
        // The count field holds 16 bits: what does not fit is left out whole.
        unsigned elements = 0;
        unsigned count = 0;
        for (; elements < size; ++elements) {
            const unsigned more =
                elementTag == kTagString ? ChunkCount(*static_cast<const std::string*>(array->At(elements))) : 1;
            if (count + more > kMaxCount)
                break;
            count += more;
        }
        if (elements < size)
            lmDbg << "Script value record: array of " << size << " elements stored as " << elements << "\n";
        s->WriteBits(&elementTag, 4);
        const uint16_t count16 = uint16_t(count);
        s->WriteBits(&count16, 16);
        for (unsigned i = 0; i < elements; ++i) {
            void* element = array->At(i);
            if (elementTag == kTagString)
                String(*static_cast<const std::string*>(element), nullptr);
            else
                Value(elementTag, element);
        }
    }

    void Value(uint8_t tag, void* address)
    {
        switch (tag) {
        case kTagBool: {
            const uint8_t bit = address && *static_cast<const bool*>(address) ? 1 : 0;
            s->WriteBits(&bit, 1);
            break;
        }
        case kTagInt:
        case kTagUint: {
            uint32_t v = 0;
            if (address)
                std::memcpy(&v, address, 4);
            s->WriteBits(&v, 32);
            break;
        }
        case kTagFloat:
            s->WriteFloat(address ? *static_cast<const float*>(address) : 0.0f, 32, 32);
            break;
        case kTagVec2: {
            lmVector2 v;
            if (address)
                std::memcpy(&v, address, sizeof(v));
            s->WriteFloat(v.x, 32, 32);
            s->WriteFloat(v.y, 32, 32);
            break;
        }
        case kTagObject:
            Object(static_cast<asIScriptObject*>(address));
            break;
        default:
            break;
        }
    }

    lmScript* host;
    lmScriptTypeList* types;
    lmBinaryObject* s;
    unsigned depth = 0;
};

class Reader {
public:
    Reader(lmScript* host, lmScriptTypeList* types, lmBinaryObject* s) : host(host), types(types), s(s) {}

    bool Failed() const { return failed; }

    // One property record; false at the end tag, the end of the data or a
    // fault.
    bool Record(asIScriptObject* object, lmScript::PropertyMap* properties, bool& continued)
    {
        if (failed)
            return false;
        uint8_t tag = 0;
        s->ReadBits(&tag, 4);
        if (tag == kTagEnd)
            return false;
        // A record cut off by the end of the data ends the object record
        // without storing anything of it.
        uint8_t length = 0;
        if (!s->ReadBits(&length, 6) || RemainingBits(s) < uint64_t(length) * 6)
            return false;
        char nameBuffer[kMaxNameLength + 1] = {};
        s->ReadString6Bit(nameBuffer, length);
        const std::string name(nameBuffer, length);

        // The target property, when the object's class persists one of this
        // name and its type is still the recorded one.
        void* property = nullptr;
        Shape target;
        if (object && properties) {
            const auto found = properties->find(name);
            if (found != properties->end() && PropertyMatches(object, found->second)) {
                target = ShapeOf(object->GetEngine(), types, found->second.typeId);
                if (target.tag)
                    property = object->GetAddressOfProperty(asUINT(found->second.index));
            }
        }

        const bool arrayRecord = tag == kTagArray;
        uint8_t valueTag = tag;
        unsigned count = 1;
        CScriptArray* targetArray = nullptr;
        if (arrayRecord) {
            valueTag = 0;
            uint16_t count16 = 0;
            if (!s->ReadBits(&valueTag, 4) || !s->ReadBits(&count16, 16))
                return false;
            count = count16;
            // An element tag that is never written reads nothing per element
            // (MinElementBits 0): the record ends after its count, and its
            // target is left alone, since a few bits of such records would
            // otherwise grow arrays of 65535 elements each.
            const unsigned minBits = MinElementBits(valueTag);
            if (uint64_t(count) * minBits > RemainingBits(s))
                return Fail("array of " + std::to_string(count) + " elements longer than its data");
            if (minBits == 0) {
                continued = false;
                return true;
            }
            if (property && target.IsArray()) {
                targetArray = static_cast<CScriptArray*>(property);
                targetArray->Resize(count);
            }
        }
        else if (RemainingBits(s) < MinElementBits(valueTag))
            return false;
        // A plain string record may continue the previous record's string.
        if (!(valueTag == kTagString && !targetArray))
            continued = false;
        if (count == 0)
            return true;

        unsigned position = 0;
        unsigned finalCount = count;
        for (unsigned i = 0; i < count; ++i) {
            bool bit = false;
            uint32_t word = 0;
            float f = 0.0f;
            lmVector2 v;
            std::string chunk;
            switch (valueTag) {
            case kTagBool: {
                uint8_t b = 0;
                s->ReadBits(&b, 1);
                bit = b != 0;
                break;
            }
            case kTagInt:
            case kTagUint:
                s->ReadBits(&word, 32);
                break;
            case kTagFloat:
                s->ReadFloat(&f, 32, 32);
                break;
            case kTagString: {
                uint16_t n = 0;
                s->ReadBits(&n, 16);
                if (uint64_t(n) * 8 > RemainingBits(s))
                    return Fail("string of " + std::to_string(n) + " bytes longer than its data");
                chunk.resize(n);
                if (n)
                    s->ReadBits(&chunk[0], unsigned(n) * 8);
                break;
            }
            case kTagVec2:
                s->ReadFloat(&v.x, 32, 32);
                s->ReadFloat(&v.y, 32, 32);
                break;
            default:
                break;
            }

            void* slot = nullptr;
            if (targetArray)
                slot = position < targetArray->GetSize() ? targetArray->At(position) : nullptr;
            else
                slot = property;
            const bool fullChunk = valueTag == kTagString && chunk.size() == kChunkLength;

            if (valueTag == kTagObject) {
                asIScriptObject* nested = nullptr;
                if (slot && target.Kind() == kTagObject && target.IsArray() == arrayRecord)
                    nested = static_cast<asIScriptObject*>(slot);
                if (!Nested(nested))
                    return false;
            } else if (!slot || (target.IsArray() && !arrayRecord)) {
                continued = false;
            } else {
                // A full chunk always announces another of the same string,
                // also when this target cannot take strings: that one must
                // not start a string of its own either.
                Store(target.Kind(), slot, valueTag, bit, word, f, v, chunk, continued);
                continued = fullChunk;
            }
            // A full chunk is not an element of its own: the next chunk goes
            // on with the same string.
            if (arrayRecord && fullChunk)
                --finalCount;
            else
                ++position;
        }
        if (targetArray)
            targetArray->Resize(finalCount);
        return true;
    }

private:
    bool Nested(asIScriptObject* object)
    {
        if (depth >= kMaxDepth)
            return Fail("objects nested deeper than " + std::to_string(kMaxDepth));
        lmScript::PropertyMap* map = object ? host->GetEntityType(object->GetObjectType()->GetName()) : nullptr;
        ++depth;
        bool continued = false;
        while (Record(map ? object : nullptr, map, continued)) {
        }
        --depth;
        return !failed;
    }

    static bool Store(uint8_t kind, void* slot, uint8_t tag, bool bit, uint32_t word, float f,
                      const lmVector2& v, const std::string& chunk, bool continued)
    {
        switch (kind) {
        case kTagBool:
            if (tag == kTagBool)
                *static_cast<bool*>(slot) = bit;
            else if (tag == kTagInt || tag == kTagUint)
                *static_cast<bool*>(slot) = word != 0;
            else
                return false;
            return true;
        case kTagInt:
        case kTagUint:
            if (tag == kTagBool)
                word = bit ? 1 : 0;
            else if (tag != kTagInt && tag != kTagUint)
                return false;
            std::memcpy(slot, &word, 4);
            return true;
        case kTagFloat:
            if (tag == kTagInt)
                *static_cast<float*>(slot) = float(int32_t(word));
            else if (tag == kTagUint)
                *static_cast<float*>(slot) = float(word);
            else if (tag == kTagFloat)
                *static_cast<float*>(slot) = f;
            else
                return false;
            return true;
        case kTagString:
            if (tag != kTagString)
                return false;
            if (continued)
                static_cast<std::string*>(slot)->append(chunk);
            else
                *static_cast<std::string*>(slot) = chunk;
            return true;
        case kTagVec2:
            if (tag != kTagVec2)
                return false;
            std::memcpy(slot, &v, sizeof(v));
            return true;
        default:
            return false;
        }
    }

    bool Fail(const std::string& what)
    {
        if (!failed && !quiet)
            lmDbg << "Script value record corrupt: " << what << "\n";
        failed = true;
        return false;
    }

    lmScript* host;
    lmScriptTypeList* types;
    lmBinaryObject* s;
    unsigned depth = 0;
    bool failed = false;

public:
    // Set by callers that report a corrupt record in their own words.
    bool quiet = false;
};

} // namespace

void lmScript::WriteVar(asIScriptObject* object, lmScriptTypeList* types, lmScriptEntityPropertyData property,
                        lmBinaryObject* stream)
{
    if (!stream || !types)
        return;
    Writer(this, types, stream).Property(object, property);
}

int lmScript::SaveObjectBinaryScript(lmBinaryObject* stream, asIScriptObject* object)
{
    if (!stream)
        return 1;
    Writer(this, &typeList, stream).Object(object);
    return 1;
}

bool lmScript::ReadVar(asIScriptObject* object, lmScriptTypeList* types, PropertyMap* properties,
                       lmBinaryObject* stream, bool& continued)
{
    if (!stream)
        return false;
    return Reader(this, types ? types : &typeList, stream).Record(object, properties, continued);
}

int lmScript::LoadObjectBinaryScript(lmBinaryObject* stream, asIScriptObject* object)
{
    if (!stream)
        return 0;
    PropertyMap* map = object ? GetEntityType(object->GetObjectType()->GetName()) : nullptr;
    Reader reader(this, &typeList, stream);
    bool continued = false;
    while (reader.Record(map ? object : nullptr, map, continued)) {
    }
    return reader.Failed() ? 0 : 1;
}

bool lmScript::SkipObjectBinaryScript(lmBinaryObject* stream)
{
    return LoadObjectBinaryScript(stream, nullptr) == 1;
}

bool lmScript::SkipObjectRecord(lmBinaryObject* stream)
{
    if (!stream)
        return false;
    // With no object to fill, the reader touches neither host nor types.
    Reader reader(nullptr, nullptr, stream);
    reader.quiet = true;
    bool continued = false;
    while (reader.Record(nullptr, nullptr, continued)) {
    }
    return !reader.Failed();
}
