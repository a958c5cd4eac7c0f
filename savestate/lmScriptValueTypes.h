#pragma once
// What the writer and the reader of script values share: how a type is
// classed, which rows can be written, and look-ups through the script
// engine's parser, which run under the host's parser lock (the parser must
// not run on two threads at once) and are kept per host.
#include "script/lmSaveStateTables.h"

#include <cstdint>
#include <string>

class asIScriptEngine;
class asIScriptModule;
class asITypeInfo;
class lmCheckpoint;
class lmScript;

// Longest declaration a state may ask the parser about.
constexpr uint32_t kMaxDeclarationBytes = 4096;

bool LmIsScriptClass(const asITypeInfo* type);
bool LmIsFunctionType(const asITypeInfo* type);
// A script class that can have objects (not an interface, not abstract).
bool LmIsConcreteScriptClass(const asITypeInfo* type);
// "array", "dictionary" or "string" of the type's own engine.
bool LmIsScriptContainer(const asITypeInfo* type, const char* name);

// Bytes of a primitive by the script engine's type id (0 for void, 8 for
// double); -1 for ids that are not primitives.
int LmPrimitiveBytes(int typeId);

// The row of a registered type whose records can be written and read back
// (save and load callbacks and a factory), or null.
const lmSaveStateRecord* LmSaveStateRowOf(lmScript* host, const asITypeInfo* type);
// The same by a type's name, as the tables are built.
const lmSaveStateRecord* LmSaveStateRowByName(lmScript* host, const char* name);
// The factory of a registered type, or null.
lmSaveStateFactory LmSaveStateFactoryOf(lmScript* host, const asITypeInfo* type);

// The main engine's type of a declaration as a load finds it (the main
// module's view, or the engine's without a module), or null. A declaration
// the host has not resolved before is paid for by the load `payer`, when
// given, before the parser reads it (lmStateDeclarations.h).
asITypeInfo* LmResolveMainDeclaration(lmScript* host, const std::string& declaration,
                                      lmCheckpoint* payer = nullptr);
// The same for a declaration of a plug-in module (null: registered types),
// paid for by the load and parsed once in it.
asITypeInfo* LmResolvePluginDeclaration(lmCheckpoint& checkpoint, asIScriptEngine* engine, asIScriptModule* module,
                                        const std::string& declaration);
