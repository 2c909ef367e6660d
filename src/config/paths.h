#pragma once
// Where the program's files lie: the resource root and the user configuration folder.
//
// Development mode (a build from the source tree, ORVALUME_PACKAGED off): the resource root is
// the source directory and the user file is <root>/config.json.
// Packaged mode (ORVALUME_PACKAGED on): the resource root is found from the executable's own
// location (the executable's folder on Windows, <prefix>/share/orvalume on Linux) and the user
// file is APPDATA/OrvaLume/config.json, or $XDG_CONFIG_HOME/OrvaLume (~/.config/OrvaLume)
// where APPDATA is not set.
//
// The environment variable ORVALUME_RESOURCE_ROOT, when set, replaces the resource root in
// either mode (tests and portable runs use it).
#include <QString>

namespace paths {

enum class Mode {
    Development,
    Packaged
};

// The mode this build was made for.
Mode build_mode();

// The resource root (absolute) for a mode.
QString resource_root(Mode mode = build_mode());

// Packaged mode's per-user configuration folder (APPDATA/OrvaLume, else XDG).
QString packaged_user_config_dir();

// resource root / src / assets, / src / languages, / src / config.
QString assets_dir();
QString languages_dir();
QString config_dir();
// A file below the assets folder (`relative` with forward slashes), in the system's separators.
QString asset_path(const QString& relative);

}  // namespace paths
