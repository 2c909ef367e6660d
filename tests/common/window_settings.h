#pragma once
// The settings the window tests start from: replacement off, Spanish on AZERTY, the light theme,
// the standard layout, the wizard done. A test sets over them what it is about.
#include <nlohmann/json.hpp>

inline nlohmann::ordered_json base_settings() {
    return nlohmann::ordered_json{{"enabled", false},
                                  {"language", "Espagnol"},
                                  {"layout", "AZERTY"},
                                  {"theme", "light"},
                                  {"ui_mode", "standard"},
                                  {"notifications", true},
                                  {"discrete_notifications", true},
                                  {"startup", false},
                                  {"minimize_to_tray", true},
                                  {"first_run_done", true}};
}
