#pragma once
// The replay part of the scene area, in its places of the fixed order:
//   LmRegisterReplayValues        replay_state and replay_frame, after the
//                                 collision shape's members;
//   LmRegisterSceneReplayMembers  lm_scene's replay methods, among its first
//                                 members (after the star settings).
class asIScriptEngine;

void LmRegisterReplayValues(asIScriptEngine* engine);
void LmRegisterSceneReplayMembers(asIScriptEngine* engine);
