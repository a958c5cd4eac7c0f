#pragma once
// The online area of the script interface: "http_score", "lm_http_request"
// and the login functions; the level-sharing functions; "lm_socket".
class asIScriptEngine;

// Step 14 of the registration: the score record, requests, login functions.
void LmRegisterOnline(asIScriptEngine* engine);
// The level-sharing globals, "check_level_requests" to
// "clear_last_level_request"; they take "lm_scene", so they come after it.
void LmRegisterLevelSharing(asIScriptEngine* engine);
// Step 21: sockets.
void LmRegisterSockets(asIScriptEngine* engine);
// The level-sharing upload and the site pages, at their place among the
// system functions.
void LmRegisterLevelSharingSystemFunctions(asIScriptEngine* engine);
