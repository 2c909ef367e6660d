#pragma once
// Texts and looks the main window's layouts and its handlers share (main_window.cpp,
// main_window_layout.cpp).
#include <QString>

namespace main_window_texts {

inline const QString STATUS_OFF = QStringLiteral("○ DÉSACTIVÉ");
inline const QString SUBTEXT_OFF = QStringLiteral("Le clavier est normal");

inline QString status_style(const QString& color) {
    return QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(color);
}

}  // namespace main_window_texts
