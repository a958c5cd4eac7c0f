// The entity property index: for every class of module "main", the persisted
// properties of the class and of its bases, by name, with the class's own
// property indexes and type ids. Record writers walk it in name order, so
// that order is part of every stored format.
#include "script/lmScript.h"

#include <angelscript.h>

void lmScript::UpdatePersistentTypes()
{
    entityProperties.clear();
    if (!module)
        return;
    for (asUINT t = 0; t < module->GetObjectTypeCount(); ++t) {
        asITypeInfo* type = module->GetObjectTypeByIndex(t);
        if (!type)
            continue;
        PropertyMap& entry = entityProperties[type->GetName()];

        std::map<std::string, lmScriptEntityPropertyData> all;
        for (asUINT p = 0; p < type->GetPropertyCount(); ++p) {
            const char* name = nullptr;
            int typeId = 0;
            if (type->GetProperty(p, &name, &typeId) < 0 || !name)
                continue;
            lmScriptEntityPropertyData data;
            data.index = int32_t(p);
            data.typeId = typeId;
            all[name] = data;
        }

        // The table lists a mark under the class that made it, so the marks
        // of every base count for this class too.
        for (asITypeInfo* c = type; c; c = c->GetBaseType()) {
            const auto marked = persistTable.find(c->GetName());
            if (marked == persistTable.end())
                continue;
            for (const std::string& name : marked->second) {
                const auto found = all.find(name);
                if (found != all.end())
                    entry[name] = found->second;
            }
        }
    }
}

lmScript::PropertyMap* lmScript::GetEntityType(const std::string& className)
{
    const auto it = entityProperties.find(className);
    return it == entityProperties.end() ? nullptr : &it->second;
}
