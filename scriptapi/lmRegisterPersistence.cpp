/*
 * Binds script declarations that save and load configuration, statistics and fog presets to
 * functions of lmScript, and publishes two reference-counted types, a lock and a cache of strings
 * found by string. The settings cross over as handles to config_persist_base, stats_persist_base
 * and fog_presets_base, so the engine must know those types before it parses these declarations.
 * Both new types are declared before their factory, behaviours and methods, which name them.
 */
#include "scriptapi/lmRegisterPersistence.h"

#include "scriptapi/lmRegister.h"
#include "script/lmDataCache.h"
#include "script/lmScript.h"
#include "script/lmScriptLock.h"

LM_SCRIPT_REF_NAME(lmScriptLock, "lm_lock")
LM_SCRIPT_REF_NAME(lmDataCache, "lm_data_cache")

void LmRegisterConfigStatsPersist(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "void save_config_persist(config_persist_base@+)", lmScript::SaveConfigPersist);
    LM_REG_GLOBAL(e, "void load_config_persist(config_persist_base@+)", lmScript::LoadConfigPersist);
    LM_REG_GLOBAL(e, "void save_stats_persist(stats_persist_base@+, uint)", lmScript::SaveStatsPersist);
    // Scripts bind to the name in the string, which here differs from the native's, so renaming
    // one leaves the other unchanged.
    LM_REG_GLOBAL(e, "void load_stats_persist_engine(stats_persist_base@+, uint)", lmScript::LoadStatsPersist);
}

void LmRegisterFogPresetsPersist(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "void save_fog_presets(fog_presets_base@+)", lmScript::SaveFogPresets);
    LM_REG_GLOBAL(e, "void load_fog_presets(fog_presets_base@+)", lmScript::LoadFogPresets);
}

void LmRegisterLockAndDataCache(asIScriptEngine* e)
{
    e->RegisterObjectType("lm_lock", 0, asOBJ_REF);
    LM_REG_FACTORY(e, "lm_lock", "lm_lock@ f()", lmScript::lmScriptLock_Factory);
    lmScript::RegisterRefBehaviors(e, "lm_lock");
    LM_REG_METHOD(e, "lm_lock", "void lock()", lmScriptLock, &lmScriptLock::Lock);
    LM_REG_METHOD(e, "lm_lock", "void unlock()", lmScriptLock, &lmScriptLock::Unlock);

    e->RegisterObjectType("lm_data_cache", 0, asOBJ_REF);
    LM_REG_FACTORY(e, "lm_data_cache", "lm_data_cache@ f()", lmScript::lmDataCache_Factory);
    lmScript::RegisterRefBehaviors(e, "lm_data_cache");
    LM_REG_METHOD(e, "lm_data_cache", "bool has_key(const string& in)", lmDataCache, &lmDataCache::HasKey);
    LM_REG_METHOD(e, "lm_data_cache", "string lookup(const string& in)", lmDataCache, &lmDataCache::Lookup);
    LM_REG_METHOD(e, "lm_data_cache", "void insert(const string& in, const string& in)", lmDataCache,
                  &lmDataCache::Set);
}

void LmRegisterPersistence(asIScriptEngine* e)
{
    // Use either this or the three separate calls on one engine: AngelScript refuses a type or
    // function that is already registered.
    LmRegisterConfigStatsPersist(e);
    LmRegisterFogPresetsPersist(e);
    LmRegisterLockAndDataCache(e);
}
