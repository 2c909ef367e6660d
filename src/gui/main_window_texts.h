#pragma once
// Texts and looks the main window's layouts and its handlers share (main_window.cpp,
// main_window_layout.cpp).
#include <QString>

namespace main_window_texts {

inline const QString STATUS_OFF = QStringLiteral("○ DÉSACTIVÉ");
inline const QString SUBTEXT_OFF = QStringLiteral("Le clavier est normal");
inline const QString HOTKEY_TEXT = QStringLiteral("(Ctrl + Maj + E)");
inline const QString HOTKEY_TAKEN_TEXT = QStringLiteral("(Ctrl + Maj + E indisponible)");
inline const QString HOTKEY_TAKEN_TIP = QStringLiteral(
    "Un autre programme utilise déjà Ctrl + Maj + E : ce raccourci ne fait rien. "
    "L'interrupteur et le menu de l'icône de la barre système marchent toujours.");
// In a Wayland session only the applications that run through X11 (XWayland) are seen.
inline const QString X11_ONLY_TEXT = QStringLiteral("Seules les applications X11 sont couvertes");
inline const QString X11_ONLY_TIP = QStringLiteral(
    "Session Wayland : OrvaLume ne voit et ne remplace que la frappe des applications qui "
    "passent par X11 (XWayland). Les applications Wayland natives ne reçoivent aucun "
    "remplacement.");

// The room the simple layout's card and window take for that line.
inline constexpr int SIMPLE_NOTE_PX = 18;

// The header's gradient and its subtitle, which reads at 4.5:1 on both ends.
inline constexpr const char* HEADER_FROM = "#3A5BD0";
inline constexpr const char* HEADER_TO = "#7A45D9";
inline constexpr const char* HEADER_SUBTITLE = "#E6E3FF";

inline QString status_style(const QString& color) {
    return QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(color);
}

}  // namespace main_window_texts
