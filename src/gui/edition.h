#pragma once
// The texts that name the system this build is for: Windows, or the desktop session on Linux
// (where the start-with-system entry is an XDG autostart entry of the session).
#include <QString>
#include <QtGlobal>

namespace edition {

#ifdef Q_OS_WIN
// The start-up check box of the main window's standard layout.
inline QString startup_main_text() {
    return QStringLiteral("Lancer OrvaLume au démarrage de Windows");
}
// The start-up check box of the advanced layout and of the settings dialog.
inline QString startup_text() { return QStringLiteral("Lancer au démarrage de Windows"); }
// The badge of the main window's bottom row.
inline QString badge_text() { return QStringLiteral("Édition Windows"); }
// The name field's hint in the list of excluded applications: how this system names them.
inline QString excluded_app_example() {
    return QStringLiteral("Nom du programme, par exemple mstsc.exe");
}
#else
inline QString startup_main_text() {
    return QStringLiteral("Lancer OrvaLume au démarrage de la session");
}
inline QString startup_text() { return QStringLiteral("Lancer au démarrage de la session"); }
inline QString badge_text() { return QStringLiteral("Édition Linux"); }
inline QString excluded_app_example() {
    return QStringLiteral("Classe de la fenêtre, par exemple xfreerdp");
}
#endif

}  // namespace edition
