#pragma once
// What the desktop session is, as far as the keyboard hook cares: on Linux, the X11 backend
// sees and types into the applications that run through an X server. In a Wayland session
// (GNOME's default on Debian and Ubuntu) that is only those going through XWayland.
#include <QProcessEnvironment>

namespace desktop_session {

// Whether `environment` describes a Wayland session: XDG_SESSION_TYPE is "wayland" (any case),
// or, without XDG_SESSION_TYPE, WAYLAND_DISPLAY is set. Always false on Windows.
bool is_wayland(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The tagged line printed at start in such a session while the keyboard hook works.
inline constexpr const char* WAYLAND_LINE =
    "[Avertissement] Session Wayland : seules les applications qui passent par X11 (XWayland) "
    "reçoivent les remplacements.";

}  // namespace desktop_session
