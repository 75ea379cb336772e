// The program's settings as one record with named, typed members: what the
// rest of the program is given, filled once by load_config(); and the
// collaborator's identity, the part of them that a file supplies.
#pragma once

#include <string>

namespace tavelin::config {

// The collaborator's identity, as the identity file and the identity form
// give it: a display name and an e-mail address.
struct identity {
    std::string collaborator;
    std::string collaborator_email;
};

// The address of a server function, with the name of the setting that holds
// it (a call to a function whose address is missing names that setting) and
// the function's own name (the record of the calls names it).
struct function_url {
    const char* key = "";
    const char* name = "";
    std::string url;
};

// The program's settings, each under its own name and type. All are fixed at
// build time but the collaborator's identity, which config.json supplies, and
// the daily objective, which the daily run may take from the server.
struct settings {
    std::string collaborator;
    std::string collaborator_email;
    std::string recipient;
    function_url report_function_url{"report_function_url", "send-report", {}};
    function_url install_function_url{"install_function_url", "register-install", {}};
    function_url summarize_function_url{"summarize_function_url", "summarize", {}};
    function_url settings_function_url{"settings_function_url", "get-settings", {}};
    function_url trend_function_url{"trend_function_url", "get-trend", {}};
    function_url deliverables_function_url{"deliverables_function_url", "get-deliverables", {}};
    function_url challenges_function_url{"challenges_function_url", "get-challenges", {}};
    function_url push_function_url{"push_function_url", "push-deliverables", {}};
    std::string version_url;
    std::string supabase_key;
    std::string timezone;
    long long days = 0;
    long long report_day_offset = 0;
    long long min_minutes = 0;
    // HH:MM, local time of the daily task.
    std::string schedule_time;
    // Root of the work-folder tree; empty means the default.
    std::string work_root;
    std::string task_name;
    std::string install_dirname;
    std::string app_version;
};

}  // namespace tavelin::config
