#pragma once
// The natives of the scene area: the factories of lm_scene, lm_entity and
// lm_prop, and adapters of declarations whose operation has another shape.
#include <cstdint>
#include <string>

class asIScriptObject;
class lmDataCache;
class lmEntity;
class lmHttpRequest;
class lmMapServerReplayRead;
class lmScene;
class lmSceneProp;
struct lmSceneReplayEntityFrame;
struct lmSceneReplayIntentState;

namespace lmSceneNatives {

// A scene on the host's renderer, sprite manager and audio, known to the
// collector from the start. A level name streams that level. Grids beyond
// lmRenderScene::kMaxSceneSide a side are cut down to it.
lmScene* SceneFactory(unsigned layers, unsigned subLayers, const std::string& levelName,
                      asIScriptObject* levelPersist);
// The engine half of a script entity, known to the collector. The engine
// reads and writes properties 2 to 8 of the object in place (x, y, angle as
// floats, three int32, a bool): a null object, or one whose class breaks
// that, gets no entity and a script exception naming the class.
lmEntity* EntityFactory(asIScriptObject* object);
// Whether the object's properties 2 to 8 have the types the engine uses.
bool FollowsEntityContract(asIScriptObject* object);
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

// "replay_start_recording": the format is the low 8 bits of the script's int.
void SceneReplayStartRecording(lmScene* scene, uint32_t players, const std::string& levelName, int format);
// "replay_set_character": the id the player now has (0 for a player past
// the count, which keeps nothing).
unsigned SceneReplaySetCharacter(lmScene* scene, unsigned player, unsigned id);
// "replay_clear_entities": true.
bool SceneReplayClearEntities(lmScene* scene);

// The default constructors of "replay_state" and "replay_frame": every
// member 0, wherever a script makes one (a local, a global, an array
// element), so nothing the memory held before reaches a replay or a save
// state. The types stay plain data, copied byte for byte. A null address is
// ignored.
void ReplayStateConstruct(lmSceneReplayIntentState* self);
void ReplayFrameConstruct(lmSceneReplayEntityFrame* self);

// The level-sharing client's road for a downloaded replay: the reading of
// the request's reply into a scene's replay, a step per call; null when the
// reply is no replay.
lmMapServerReplayRead* ReplayDownloadRead(lmHttpRequest* request);

} // namespace lmSceneNatives
