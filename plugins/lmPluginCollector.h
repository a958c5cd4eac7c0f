#pragma once
// Hands a new plug-in object of the script interface to the main engine's
// collector under its cached type (the collector takes a reference of its
// own); without a host or that type it is left to its references alone.
class lmRefCounted;

enum class lmPluginType {
    ScriptApi = 6,
    LinkedObject = 7,
    LinkedFunction = 8,
    RemoteScriptType = 9,
    RemoteScriptObject = 10,
    GenericValue = 11,
    GenericStruct = 12,
    GenericArray = 13,
};

void LmAnnounceToCollector(lmRefCounted* object, lmPluginType type);
// The main engine's type of that script type, or null.
class asITypeInfo;
asITypeInfo* LmPluginScriptType(lmPluginType type);
