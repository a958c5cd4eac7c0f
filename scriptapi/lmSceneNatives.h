#pragma once
// The natives of the scene area: the factories of lm_scene, lm_entity and
// lm_prop, and adapters of declarations whose operation has another shape.
#include <string>

class asIScriptObject;
class lmDataCache;
class lmEntity;
class lmScene;
class lmSceneProp;

namespace lmSceneNatives {

// Layer grids beyond this side are cut down to it, as for render scenes.
constexpr unsigned kMaxSceneSide = 256;

// A scene on the host's renderer, sprite manager and audio, known to the
// collector from the start. A level name streams that level.
lmScene* SceneFactory(unsigned layers, unsigned subLayers, const std::string& levelName,
                      asIScriptObject* levelPersist);
// The engine half of a script entity, known to the collector; null (with one
// debug line) without a script object.
lmEntity* EntityFactory(asIScriptObject* object);
lmSceneProp* PropFactory();

// "add_prop": the uid the engine form returns is not passed on.
void SceneAddProp(lmScene* scene, lmSceneProp* prop);
// "set_stream_sizes(uint32, uint32)": the sizes are taken as signed.
void SceneSetStreamSizes(lmScene* scene, unsigned loadWindow, unsigned stepWindow);
// "load_save_game": the script declaration returns nothing.
void SceneLoadSaveGame(lmScene* scene, const std::string& name, asIScriptObject* levelObject, lmDataCache* cache);
// "load_screenshot(int)": the slot is taken as unsigned, so a negative one is
// out of range.
void SceneLoadScreenshot(lmScene* scene, int slot);

} // namespace lmSceneNatives
