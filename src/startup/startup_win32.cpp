#ifdef _WIN32
#include "startup/startup_win32.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

#include "platform/windows/win32_startup_shortcut.h"

namespace startup_win32 {
namespace {

std::wstring native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

}  // namespace

QString Win32StartupBackend::resolve_folder() {
    return QString::fromStdWString(platform::win32::startup_folder());
}

QString Win32StartupBackend::entry_file_name() const { return QStringLiteral("OrvaLume.lnk"); }

void Win32StartupBackend::write_entry(const QString& path, const QString& target,
                                      const QString& working_dir, const QStringList& arguments) {
    // The program's own options hold no space or quote: joined as they are.
    platform::win32::write_shortcut(native(path), native(target), native(working_dir),
                                    arguments.join(QLatin1Char(' ')).toStdWString());
}

bool Win32StartupBackend::is_older_entry(const QString& path, const QString& target) {
    if (!QFileInfo::exists(path))
        return false;
    const platform::win32::ShortcutInfo link = platform::win32::read_shortcut(native(path));
    return link.arguments.empty() &&
           QString::fromStdWString(link.target)
                   .compare(QDir::toNativeSeparators(target), Qt::CaseInsensitive) == 0;
}

void Win32StartupBackend::remove_entry(const QString& path) {
    platform::win32::remove_shortcut(native(path));
    // A deletion can be reported as done while the file stays (read-only media): look again.
    if (QFileInfo::exists(path))
        throw std::runtime_error("le raccourci est toujours présent : " +
                                 QDir::toNativeSeparators(path).toStdString());
}

}  // namespace startup_win32
#endif
