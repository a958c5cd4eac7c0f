#pragma once
// The metadata a plug-in's author writes in brackets before a class, a class
// property or a class method, kept per plug-in so that the game can read it,
// and carried in the plug-in blob as the block "TW_ANN":
//   tag, then three sections (types, properties, methods), each a u32 count
//   and its entries; an entry is strings (u32 length, bytes): type name and
//   metadata; type, property and metadata; type, method declaration (as
//   GetDeclaration(false, false, false) gives it) and metadata.
// Only non-empty metadata is kept. A class lists its methods with the
// inherited ones, each as its virtual entry.
#include <map>
#include <string>
#include <utility>
#include <vector>

class CScriptBuilder;
class asIScriptFunction;
class asIScriptModule;
class asITypeInfo;
class lmBinaryObject;

class lmScriptAnnotations {
public:
    // After a compilation: the metadata the builder found in the module.
    void LoadAnnotations(CScriptBuilder& builder, asIScriptModule* module);
    // False when the stream refused a write; it stops there.
    bool WriteAnnotations(lmBinaryObject& stream, asIScriptModule* module) const;
    // Reads the block at the stream's position and binds it to the module's
    // classes. No tag: nothing read, the position left. A count or length
    // that does not fit the bytes left stops the reading with one line and
    // false; what was bound before stays.
    bool ReadAnnotations(lmBinaryObject& stream, asIScriptModule* module);

    std::string GetTypeMetadata(asITypeInfo* type) const;
    // The property's metadata on the type or, when it has none there, on the
    // nearest base class that has.
    std::string GetVarMetadata(asITypeInfo* type, const std::string& name) const;
    std::string GetMethMetadata(asIScriptFunction* method) const;
    void Clear();

    std::size_t GetTypeCount() const { return types.size(); }
    std::size_t GetPropertyCount() const { return properties.size(); }
    std::size_t GetMethodCount() const { return methods.size(); }

    // The builder keeps metadata as a list, one entry per bracket group; one
    // group gives its text, several are joined as they were written, "][".
    static std::string JoinGroups(const std::vector<std::string>& groups);

private:
    std::map<asITypeInfo*, std::string> types;
    std::map<std::pair<asITypeInfo*, std::string>, std::string> properties;
    std::map<asIScriptFunction*, std::string> methods;
};
