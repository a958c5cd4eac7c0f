/*
 * Prices the template lists of a declaration and remembers look-up results in the checkpoint, so
 * that a repeated look-up can skip both the payment and the parse.
 */
#include "script/lmStateDeclarations.h"

#include "core/HackCout.h"
#include "core/lmCheckpoint.h"

#include <string>
#include <algorithm>

uint32_t LmTemplateLists(const std::string& declaration)
{
    return uint32_t(std::count_if(declaration.begin(), declaration.end(), [](char c) { return c == '<' || c == '['; }));
}

bool LmPayForDeclaration(lmCheckpoint& checkpoint, const std::string& declaration)
{
    const uint32_t lists = LmTemplateLists(declaration);
    if (lists > kMaxStateTemplateLists) {
        return checkpoint.Refuse("Save state refused: a declaration of " + std::to_string(lists) +
                                 " template lists; at most " + std::to_string(kMaxStateTemplateLists));
    }
    // Two lists, as in "array<int[]>", cost 64 KiB; the highest count allowed, 32, costs 1 MiB.
    return checkpoint.Spend(uint64_t(lists) * kTemplateInstanceBytes, "template instances");
}

std::string LmLookupKey(std::initializer_list<std::string> parts)
{
    std::string key;
    // The parts "ab", "c" give "2:ab1:c" and "a", "bc" give "1:a2:bc", though both join to "abc".
    for (const std::string& part : parts)
        key += std::to_string(part.size()) + ":" + part;
    return key;
}

bool LmFoundBefore(lmCheckpoint& checkpoint, const std::string& key, void*& found)
{
    auto& parsed = checkpoint.GetLookups();
    auto known = parsed.find(key);
    if (known == parsed.end())
        return false;
    // A stored null counts as found too; on a miss `found` keeps its value.
    found = known->second;
    return true;
}

void LmNoteFound(lmCheckpoint& checkpoint, const std::string& key, void* found)
{
    checkpoint.GetLookups()[key] = found;
}
