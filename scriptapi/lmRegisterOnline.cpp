/*
 * Makes requests, scores, logins, level sharing and sockets callable from scripts. The LM_REG
 * lines pair a script declaration with a C++ function or field. Requests and sockets are reference
 * types that scripts create through factories and hold by handle, while a score is a value type
 * that lives in script memory. Within each function a type is declared before the declarations
 * that name it.
 */
#include "scriptapi/lmRegisterOnline.h"

#include "online/lmHttpRequest.h"
#include "online/lmHttpResultScore.h"
#include "online/lmMapServerInterface.h"
#include "online/lmNetworkConnection.h"
#include "script/lmScript.h"
#include "scriptapi/lmOnlineNatives.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterOnlineNames.h"
#include "scriptapi/lmRegisterSceneNames.h"

namespace {
namespace N = lmOnlineNatives;
using R = lmHttpRequest;
using S = lmHttpResultScore;
using C = lmNetworkConnection;
using M = lmMapServerInterface;
} // namespace

// Both type names are registered before their members, because request methods return http_score
// by value and the login globals take a request handle.
void LmRegisterOnline(asIScriptEngine* e)
{
    const char* H = "http_score";
    const char* Q = "lm_http_request";
    // A value type needs its real size. The CDAK flags state that the C++ class has a constructor,
    // destructor, assignment and copy constructor; native calls rely on them to know how a score
    // is returned, so they must follow the class if it changes.
    e->RegisterObjectType(H, sizeof(S), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK);
    e->RegisterObjectType(Q, 0, asOBJ_REF);

    LM_REG_METHOD(e, Q, "int submit()", R, &R::Submit);
    LM_REG_METHOD(e, Q, "void add_var(const string &in, const string &in)", R, &R::AddPostVar);
    LM_REG_METHOD(e, Q, "int get_state()", R, &R::GetState);
    LM_REG_METHOD(e, Q, "void update()", R, &R::Update);
    // The check removes blanks, so "const string& in" and "const string &in" both become
    // "conststring&in" and match the same C++ parameter.
    LM_REG_METHOD(e, Q, "void set_result_string(const string& in)", R, &R::SetResultString);
    LM_REG_METHOD(e, Q, "string get_result_string()", R, &R::GetResultString);
    LM_REG_METHOD(e, Q, "string get_error_string()", R, &R::GetErrorString);
    LM_REG_METHOD(e, Q, "uint parse_vault_login()", R, &R::ParseVaultLogin);
    LM_REG_METHOD(e, Q, "uint parse_vault_register()", R, &R::ParseVaultRegister);
    LM_REG_METHOD(e, Q, "uint parse_score_list()", R, &R::ParseScoreList);
    LM_REG_METHOD(e, Q, "uint get_score_count_ss()", R, &R::GetScoreCountSS);
    LM_REG_METHOD(e, Q, "uint get_score_count_ss_user()", R, &R::GetScoreCountSSUser);
    LM_REG_METHOD(e, Q, "uint get_score_count_speed()", R, &R::GetScoreCountSpeed);
    LM_REG_METHOD(e, Q, "uint get_score_count_speed_user()", R, &R::GetScoreCountSpeedUser);
    LM_REG_METHOD(e, Q, "uint get_score_count_total()", R, &R::GetScoreCountTotal);
    LM_REG_METHOD(e, Q, "uint get_rank_ss()", R, &R::GetRankSS);
    LM_REG_METHOD(e, Q, "uint get_rank_speed()", R, &R::GetRankSpeed);
    // The four score getters each have a count call above with the same suffix; the total has a
    // count only. The getters share one signature, so a swapped pair would still pass the check.
    LM_REG_METHOD(e, Q, "http_score get_score_at_ss(uint)", R, &R::GetScoreAtSS);
    LM_REG_METHOD(e, Q, "http_score get_score_at_ss_user(uint)", R, &R::GetScoreAtSSUser);
    LM_REG_METHOD(e, Q, "http_score get_score_at_speed(uint)", R, &R::GetScoreAtSpeed);
    LM_REG_METHOD(e, Q, "http_score get_score_at_speed_user(uint)", R, &R::GetScoreAtSpeedUser);
    // The name f is a placeholder: the engine tells factories apart by type and parameters. The
    // returned handle carries one reference, which the script then owns.
    LM_REG_FACTORY(e, Q, "lm_http_request@ f(const string &in)", N::HttpRequestFactory);
    lmScript::RegisterRefBehaviors(e, Q);

    // Scripts read and write these fields in place, with no call into C++, so declared type and
    // field must have the same width. Declaring the one-byte score1 as uint would make the engine
    // touch four bytes.
    LM_REG_PROPERTY(e, H, "string user_name", S, user_name);
    LM_REG_PROPERTY(e, H, "uint user_uid", S, user_uid);
    LM_REG_PROPERTY(e, H, "uint replay_uid", S, replay_uid);
    LM_REG_PROPERTY(e, H, "uint time", S, time);
    LM_REG_PROPERTY(e, H, "uint rank", S, rank);
    LM_REG_PROPERTY(e, H, "uint8 score1", S, score1);
    LM_REG_PROPERTY(e, H, "uint8 score2", S, score2);
    LM_REG_PROPERTY(e, H, "uint score_uid", S, score_uid);
    LM_REG_PROPERTY(e, H, "uint character_id", S, character_id);
    LM_REG_CONSTRUCTOR(e, H, "void f()", N::HttpScoreDefaultConstructor);
    // Registered without an LM_REG macro, so convention and signature are matched by hand:
    // asCALL_CDECL_OBJLAST passes the object as the last argument, here the only one. A score
    // holds a string, which must be destroyed along with it.
    e->RegisterObjectBehaviour(H, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(N::HttpScoreDestructor),
                               asCALL_CDECL_OBJLAST);
    LM_REG_CONSTRUCTOR(e, H, "void f(const http_score& in)", N::HttpScoreCopyConstructor);
    // Split walks back from the bracket over opAssign, leaving "http_score &" as the result type;
    // without its blank it matches a C++ reference result.
    LM_REG_METHOD(e, H, "http_score &opAssign(const http_score& in)", S, &S::operator=);

    LM_REG_GLOBAL(e, "string encrypt_password(const string &in)", N::EncryptPassword);
    LM_REG_GLOBAL(e, "string decrypt_password(const string &in)", N::DecryptPassword);
    LM_REG_GLOBAL(e, "void guest_login()", N::GuestLogin);
    LM_REG_GLOBAL(e, "void complete_vault_login()", N::CompleteVaultLogin);
    LM_REG_GLOBAL(e, "void initialise_login_request(lm_http_request@+, const string &in, const string &in)",
                  N::InitialiseVaultLoginRequest);
    // The adjacent literals join into one declaration, so the comma ending the first must stay to
    // separate the last string parameter.
    LM_REG_GLOBAL(e,
                  "void initialise_register_request(lm_http_request@+, const string &in, const string &in, "
                  "const string &in)",
                  N::InitialiseVaultRegisterRequest);
}

// These are static members of one class, so they are checked as plain functions and receive only
// the arguments listed, with no object.
void LmRegisterLevelSharing(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "uint check_level_requests(lm_scene@+)", M::CheckRequests);
    LM_REG_GLOBAL(e, "uint get_level_request_status()", M::GetFinishedRequest);
    LM_REG_GLOBAL(e, "string get_level_request_name()", M::GetFinishedLevelName);
    LM_REG_GLOBAL(e, "bool get_level_request_is_replay()", M::GetFinishedIsReplay);
    LM_REG_GLOBAL(e, "int get_level_request_type()", M::GetFinishedLevelType);
    LM_REG_GLOBAL(e, "int set_level_request_auto_process(bool)", M::SetAutoProcess);
    LM_REG_GLOBAL(e, "void lock_last_level_request(bool)", M::LockRequests);
    LM_REG_GLOBAL(e, "int get_last_level_request_type()", M::GetLastRequestType);
    LM_REG_GLOBAL(e, "string get_last_level_request_var0()", M::GetLastRequestVar0);
    LM_REG_GLOBAL(e, "string get_last_level_request_var1()", M::GetLastRequestVar1);
    LM_REG_GLOBAL(e, "void clear_last_level_request()", M::ClearLastRequest);
}

// Apart from string, the declarations here name only lm_socket itself, which comes first because
// accept and the factory return it.
void LmRegisterSockets(asIScriptEngine* e)
{
    const char* T = "lm_socket";
    e->RegisterObjectType(T, 0, asOBJ_REF);
    LM_REG_METHOD(e, T, "bool connect(const string &in, int)", C, &C::connect);
    LM_REG_METHOD(e, T, "bool bind(const string& in, int)", C, &C::bind);
    LM_REG_METHOD(e, T, "bool listen()", C, &C::listen);
    // The "@" result hands over one reference, so the native must return a pointer whose count
    // already includes the script's share.
    LM_REG_METHOD(e, T, "lm_socket@ accept()", C, &C::accept);
    LM_REG_METHOD(e, T, "int state()", C, &C::state);
    LM_REG_METHOD(e, T, "bool wait(int)", C, &C::wait);
    LM_REG_METHOD(e, T, "string read()", C, &C::read);
    LM_REG_METHOD(e, T, "int write(const string& in)", C, &C::write);
    LM_REG_METHOD(e, T, "int write_to(const string& in, const string& in, int)", C, &C::write_to);
    LM_REG_METHOD(e, T, "string local_ip()", C, &C::local_ip);
    LM_REG_METHOD(e, T, "string remote_ip()", C, &C::remote_ip);
    LM_REG_METHOD(e, T, "int local_port()", C, &C::local_port);
    LM_REG_METHOD(e, T, "int remote_port()", C, &C::remote_port);
    LM_REG_METHOD(e, T, "string wan_ip()", C, &C::wan_ip);
    LM_REG_FACTORY(e, T, "lm_socket@ f(bool)", N::NetworkConnectionFactory);
    lmScript::RegisterRefBehaviors(e, T);
}

// Names no type registered by the functions above, so its place in the sequence does not depend on
// them.
void LmRegisterLevelSharingSystemFunctions(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "int upload_level(const string &in, const string &in, uint, bool)", M::UploadMap);
    LM_REG_GLOBAL(e, "void open_browser_vault()", M::LaunchBrowserVault);
    LM_REG_GLOBAL(e, "void open_browser_map_page(const string &in)", M::LaunchBrowserMapPage);
}
