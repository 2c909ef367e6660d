#include "app/desktop_session.h"

namespace desktop_session {

bool is_wayland(const QProcessEnvironment& environment) {
#ifdef Q_OS_WIN
    Q_UNUSED(environment);
    return false;
#else
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed();
    if (!type.isEmpty())
        return type.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
#endif
}

}  // namespace desktop_session
