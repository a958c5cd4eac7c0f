/*
 * Binds bracket metadata to the live type and function objects of one script module, in three maps
 * searched by pointer. After a compilation LoadAnnotations fills them from the builder;
 * WriteAnnotations turns the pointers into names and declarations, and ReadAnnotations resolves
 * those against the module it is given, so the metadata survives the move into another module.
 * Both ways of filling clear the maps first. The keys hold no reference, so a lookup makes sense
 * only while that module lives.
 */
#include "plugins/lmScriptAnnotations.h"

#include "core/HackCout.h"
#include "core/lmBinaryObject.h"
#include "plugins/lmPluginBlocks.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>
#include <scriptbuilder/scriptbuilder.h>

std::string lmScriptAnnotations::JoinGroups(const std::vector<std::string>& groups)
{
    std::string out;
    // The separator goes before every group but the first: {"a", "b"} gives "a][b" and {"a"} gives
    // "a". An empty list gives an empty string, which LoadAnnotations takes as no metadata.
    for (size_t i = 0; i < groups.size(); ++i)
        out += (i ? "][" : "") + groups[i];
    return out;
}

void lmScriptAnnotations::Clear()
{
    types.clear();
    properties.clear();
    methods.clear();
}

void lmScriptAnnotations::LoadAnnotations(CScriptBuilder& builder, asIScriptModule* module)
{
    // Clearing comes before the null check, so a null module leaves the maps empty and not with
    // the previous module's entries.
    Clear();
    if (!module)
        return;
    for (asUINT t = 0; t < module->GetObjectTypeCount(); ++t) {
        asITypeInfo* type = module->GetObjectTypeByIndex(t);
        const int typeId = type->GetTypeId();
        const std::string typeMeta = JoinGroups(builder.GetMetadataForType(typeId));
        if (!typeMeta.empty())
            types[type] = typeMeta;
        for (asUINT p = 0; p < type->GetPropertyCount(); ++p) {
            const std::string meta = JoinGroups(builder.GetMetadataForTypeProperty(typeId, int(p)));
            const char* name = nullptr;
            type->GetProperty(p, &name);
            if (!meta.empty() && name)
                properties[{type, name}] = meta;
        }
        for (asUINT m = 0; m < type->GetMethodCount(); ++m) {
            // True asks for the virtual entry. ReadAnnotations asks for the same one, so a method
            // has the same kind of key whether it was compiled or loaded.
            asIScriptFunction* method = type->GetMethodByIndex(m, true);
            const std::string meta = JoinGroups(builder.GetMetadataForTypeMethod(typeId, method));
            if (!meta.empty())
                methods[method] = meta;
        }
    }
}

bool lmScriptAnnotations::WriteAnnotations(lmBinaryObject& stream, asIScriptModule*) const
{
    using namespace lmPluginBlocks;
    if (!WriteBytes(stream, lmScriptApi::kAnnotationsTag.data(), uint32_t(lmScriptApi::kAnnotationsTag.size())) ||
        !WriteU32(stream, uint32_t(types.size())))
        return false;
    // The map is ordered by pointer, so the order of entries may differ between runs; the reader
    // depends on the counts alone.
    for (const auto& entry : types) {
        if (!WriteString(stream, entry.first->GetName()) || !WriteString(stream, entry.second))
            return false;
    }
    if (!WriteU32(stream, uint32_t(properties.size())))
        return false;
    for (const auto& entry : properties) {
        if (!WriteString(stream, entry.first.first->GetName()) || !WriteString(stream, entry.first.second) ||
            !WriteString(stream, entry.second))
            return false;
    }
    if (!WriteU32(stream, uint32_t(methods.size())))
        return false;
    for (const auto& entry : methods) {
        asITypeInfo* owner = entry.first->GetObjectType();
        if (!WriteString(stream, owner ? owner->GetName() : "") ||
            !WriteString(stream, entry.first->GetDeclaration(false, false, false)) ||
            !WriteString(stream, entry.second))
            return false;
    }
    return true;
}

namespace {

asITypeInfo* ClassNamed(asIScriptModule* module, const std::string& name)
{
    asITypeInfo* type = module ? module->GetTypeInfoByName(name.c_str()) : nullptr;
    // A name that belongs to a type without the script object flag, such as an enum, counts as not
    // found.
    if (!type || !(type->GetFlags() & asOBJ_SCRIPT_OBJECT)) {
        lmDbg << "Could not find type '" << name << "'\n";
        return nullptr;
    }
    return type;
}

bool Damaged(const char* section)
{
    lmDbg << "Plug-in annotations block damaged in its " << section << "\n";
    return false;
}

} // namespace

bool lmScriptAnnotations::ReadAnnotations(lmBinaryObject& stream, asIScriptModule* module)
{
    using namespace lmPluginBlocks;
    Clear();
    if (!ReadTag(stream, lmScriptApi::kAnnotationsTag))
        return true;

    // Entries are two or three strings, each at least its length field.
    uint32_t count = 0;
    // Two length fields of 4 bytes make 8 the least an entry can take. A count of 1000 needs at
    // least 8000 bytes left, so a damaged count is refused before the loop starts.
    if (!ReadU32(stream, &count) || !CountFits(stream, count, 8))
        return Damaged("types");
    for (uint32_t i = 0; i < count; ++i) {
        std::string name, meta;
        if (!ReadString(stream, &name) || !ReadString(stream, &meta))
            return Damaged("types");
        // Both strings are read by now, so skipping an unknown class leaves the stream at the next
        // entry.
        if (asITypeInfo* type = ClassNamed(module, name))
            types[type] = meta;
    }

    if (!ReadU32(stream, &count) || !CountFits(stream, count, 12))
        return Damaged("properties");
    for (uint32_t i = 0; i < count; ++i) {
        std::string name, property, meta;
        if (!ReadString(stream, &name) || !ReadString(stream, &property) || !ReadString(stream, &meta))
            return Damaged("properties");
        // The property name is stored without a check that the class has such a property.
        if (asITypeInfo* type = ClassNamed(module, name))
            properties[{type, property}] = meta;
    }

    if (!ReadU32(stream, &count) || !CountFits(stream, count, 12))
        return Damaged("methods");
    for (uint32_t i = 0; i < count; ++i) {
        std::string name, declaration, meta;
        if (!ReadString(stream, &name) || !ReadString(stream, &declaration) || !ReadString(stream, &meta))
            return Damaged("methods");
        asITypeInfo* type = ClassNamed(module, name);
        if (!type)
            continue;
        asIScriptFunction* method = type->GetMethodByDecl(declaration.c_str(), true);
        if (method)
            methods[method] = meta;
        else
            lmDbg << "Could not find function declaration '" << declaration << "' in '" << name << "'\n";
    }
    return true;
}

std::string lmScriptAnnotations::GetTypeMetadata(asITypeInfo* type) const
{
    const auto it = types.find(type);
    return it == types.end() ? std::string() : it->second;
}

std::string lmScriptAnnotations::GetVarMetadata(asITypeInfo* type, const std::string& name) const
{
    // The nearest class wins: if only a base class annotates "hp", a derived type still gets that
    // text, but an entry of its own hides the base's.
    for (asITypeInfo* t = type; t; t = t->GetBaseType()) {
        const auto it = properties.find({t, name});
        if (it != properties.end())
            return it->second;
    }
    return std::string();
}

std::string lmScriptAnnotations::GetMethMetadata(asIScriptFunction* method) const
{
    // Only the exact pointer matches, so the caller must pass the virtual entry and not the
    // implementation behind it.
    const auto it = methods.find(method);
    return it == methods.end() ? std::string() : it->second;
}
