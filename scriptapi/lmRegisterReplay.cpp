/*
 * Registers with AngelScript the two replay value types and the replay methods of lm_scene. Both
 * types travel by value: a script fills a replay_state or replay_frame and hands it to the scene,
 * or receives its own copy back. The methods name these types in their declarations, and a
 * declaration with an unknown type fails to register, so the values have to go in first. lm_scene
 * must already be declared by the time its replay methods are added.
 */
#include "scriptapi/lmRegisterReplay.h"

#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntentState.h"
#include "scene/lmScene.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterOnlineNames.h"
#include "scriptapi/lmRegisterSceneNames.h"
#include "scriptapi/lmSceneNatives.h"

#include <angelscript.h>

namespace N = lmSceneNatives;

void LmRegisterReplayValues(asIScriptEngine* e)
{
    const char* R = "replay_state";
    using RS = lmSceneReplayIntentState;
    // The size given is the C++ size, and asOBJ_POD lets the engine copy a value bit by bit with
    // no registered destructor or assignment. ALLINTS tells it that the class holds only integers,
    // which some 64-bit calling conventions need for passing or returning it; a float member would
    // make the flag false.
    e->RegisterObjectType(R, sizeof(RS), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLINTS);
    LM_REG_PROPERTY(e, R, "int x_intent", RS, x_intent);
    LM_REG_PROPERTY(e, R, "int y_intent", RS, y_intent);
    LM_REG_PROPERTY(e, R, "int jump_intent", RS, jump_intent);
    LM_REG_PROPERTY(e, R, "int dash_intent", RS, dash_intent);
    LM_REG_PROPERTY(e, R, "int fall_intent", RS, fall_intent);
    LM_REG_PROPERTY(e, R, "int light_intent", RS, light_intent);
    LM_REG_PROPERTY(e, R, "int heavy_intent", RS, heavy_intent);
    LM_REG_PROPERTY(e, R, "int taunt_intent", RS, taunt_intent);
    LM_REG_PROPERTY(e, R, "int mouse_x", RS, mouse_x);
    LM_REG_PROPERTY(e, R, "int mouse_y", RS, mouse_y);
    LM_REG_PROPERTY(e, R, "int mouse_state", RS, mouse_state);
    // Plain data that a new value holds as zeros, not as what its memory held.
    LM_REG_CONSTRUCTOR(e, R, "void f()", N::ReplayStateConstruct);

    const char* F = "replay_frame";
    using RF = lmSceneReplayEntityFrame;
    e->RegisterObjectType(F, sizeof(RF), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLINTS);
    LM_REG_METHOD(e, F, "uint get_frame()", RF, &RF::GetFrame);
    LM_REG_METHOD(e, F, "int get_x()", RF, &RF::GetX);
    LM_REG_METHOD(e, F, "int get_y()", RF, &RF::GetY);
    LM_REG_METHOD(e, F, "int get_x_speed()", RF, &RF::GetXSpeed);
    LM_REG_METHOD(e, F, "int get_y_speed()", RF, &RF::GetYSpeed);
    // The only field of this type exposed directly; the rest goes through the accessors. Scripts
    // can write it too, since the property is not declared const.
    LM_REG_PROPERTY(e, F, "uint is_valid", RF, is_valid);
    LM_REG_METHOD(e, F, "void set_frame(uint)", RF, &RF::SetFrame);
    LM_REG_METHOD(e, F, "void set_x(int)", RF, &RF::SetX);
    LM_REG_METHOD(e, F, "void set_y(int)", RF, &RF::SetY);
    LM_REG_METHOD(e, F, "void set_x_speed(int)", RF, &RF::SetXSpeed);
    LM_REG_METHOD(e, F, "void set_y_speed(int)", RF, &RF::SetYSpeed);
    LM_REG_CONSTRUCTOR(e, F, "void f()", N::ReplayFrameConstruct);
}

void LmRegisterSceneReplayMembers(asIScriptEngine* e)
{
    const char* T = "lm_scene";
    using S = lmScene;
    LM_REG_METHOD(e, T, "uint replay_get_uid(uint)", S, &S::ReplayGetUid);
    LM_REG_METHOD(e, T, "void replay_set_state(uint, const replay_state &in)", S, &S::ReplaySetState);
    // Returned by value, so editing the result leaves the scene as it was until the script passes
    // it to replay_set_state.
    LM_REG_METHOD(e, T, "replay_state replay_get_state(uint)", S, &S::ReplayGetState);
    LM_REG_METHOD(e, T, "void replay_add_frame(uint, const replay_frame &in)", S, &S::ReplayAddFrame);
    LM_REG_METHOD(e, T, "replay_frame replay_get_frame(uint)", S, &S::ReplayGetFrame);
    // Bound to a free function in lmSceneNatives instead of an lmScene member, so a change to the
    // script signature has to be matched there, after the leading scene argument.
    LM_REG_METHOD_OBJFIRST(e, T, "void replay_start_recording(uint32, const string &in, int)", S,
                           N::SceneReplayStartRecording);
    LM_REG_METHOD(e, T, "void replay_finish_recording()", S, &S::ReplayFinishRecording);
    LM_REG_METHOD(e, T, "void replay_start_playback()", S, &S::ReplayStartPlayback);
    LM_REG_METHOD(e, T, "void replay_next_frame()", S, &S::ReplayNextFrame);
    LM_REG_METHOD(e, T, "uint replay_get_character(uint)", S, &S::ReplayGetCharacter);
    LM_REG_METHOD_OBJFIRST(e, T, "uint replay_set_character(uint, uint)", S, N::SceneReplaySetCharacter);
    LM_REG_METHOD(e, T, "uint replay_get_num_players()", S, &S::ReplayGetNumPlayers);
    LM_REG_METHOD(e, T, "string replay_get_level_name()", S, &S::ReplayGetLevelName);
    LM_REG_METHOD(e, T, "string replay_get_user_name()", S, &S::ReplayGetUserName);
    LM_REG_METHOD(e, T, "int replay_format_version()", S, &S::ReplayFormatVersion);
    LM_REG_METHOD_OBJFIRST(e, T, "bool replay_clear_entities()", S, N::SceneReplayClearEntities);
    LM_REG_METHOD(e, T, "void replay_initialise_request(lm_http_request@+)", S, &S::InitialiseScoreRequest);
    LM_REG_METHOD(e, T, "uint replay_load_from_request(lm_http_request@+)", S, &S::LoadReplayFromRequest);
    LM_REG_METHOD(e, T, "uint replay_load_from_file(const string &in)", S, &S::LoadReplayFromFile);
}
