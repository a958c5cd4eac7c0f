/*
 * Holds the expected script declarations of the online area as plain data, which the interface
 * tests compare with what the engine reports. Types are matched member by member and by position,
 * while the globals are looked up by declaration and then checked for rising indices. A change to
 * the registration therefore needs the same change here, in the same place.
 */
#pragma once
// The tables of the online area of the script interface, in registration
// order: its types with their members, and its global functions. The
// whole-interface checks use them too.
#include <vector>

namespace twapi {

// One script type as the engine should report it. The factory count also selects the checks: with
// 0 the test expects a value type with constructors and a destructor, otherwise a counted
// reference type of size 0.
struct OnlineType {
    const char* name;
    std::vector<const char*> properties;
    // Compared as exact text with GetDeclaration(false), so spacing matters: "const string&in"
    // matches, "const string &in" would not. The globals below are parsed by the engine instead,
    // and may be spaced freely.
    std::vector<const char*> methods;
    unsigned factories;  // 0: a value type
};

inline const std::vector<OnlineType>& OnlineTypes()
{
    // Built on the first call and shared by all callers, so the returned reference stays valid
    // until the program ends.
    static const std::vector<OnlineType> types = {
        {"http_score",
         {"string user_name", "uint user_uid", "uint replay_uid", "uint time", "uint rank", "uint8 score1",
          "uint8 score2", "uint score_uid", "uint character_id"},
         {"http_score& opAssign(const http_score&in)"},
         0},
        {"lm_http_request",
         {},
         {"int submit()", "void add_var(const string&in, const string&in)", "int get_state()", "void update()",
          "void set_result_string(const string&in)", "string get_result_string()", "string get_error_string()",
          "uint parse_vault_login()", "uint parse_vault_register()", "uint parse_score_list()",
          "uint get_score_count_ss()", "uint get_score_count_ss_user()", "uint get_score_count_speed()",
          "uint get_score_count_speed_user()", "uint get_score_count_total()", "uint get_rank_ss()",
          "uint get_rank_speed()", "http_score get_score_at_ss(uint)", "http_score get_score_at_ss_user(uint)",
          "http_score get_score_at_speed(uint)", "http_score get_score_at_speed_user(uint)"},
         1},
        {"lm_socket",
         {},
         {"bool connect(const string&in, int)", "bool bind(const string&in, int)", "bool listen()",
          "lm_socket@ accept()", "int state()", "bool wait(int)", "string read()", "int write(const string&in)",
          "int write_to(const string&in, const string&in, int)", "string local_ip()", "string remote_ip()",
          "int local_port()", "int remote_port()", "string wan_ip()"},
         1},
    };
    return types;
}

// The login functions, after the requests.
inline const std::vector<const char*> kOnlineGlobals = {
    "string encrypt_password(const string &in)",
    "string decrypt_password(const string &in)",
    "void guest_login()",
    "void complete_vault_login()",
    "void initialise_login_request(lm_http_request@+, const string &in, const string &in)",
    "void initialise_register_request(lm_http_request@+, const string &in, const string &in, const string &in)",
};

// The level-sharing globals, registered inside the scene's area after
// "lm_scene"'s first members and factory.
inline const std::vector<const char*> kLevelSharingGlobals = {
    "uint check_level_requests(lm_scene@+)",
    "uint get_level_request_status()",
    "string get_level_request_name()",
    "bool get_level_request_is_replay()",
    "int get_level_request_type()",
    "int set_level_request_auto_process(bool)",
    "void lock_last_level_request(bool)",
    "int get_last_level_request_type()",
    "string get_last_level_request_var0()",
    "string get_last_level_request_var1()",
    "void clear_last_level_request()",
};

} // namespace twapi
