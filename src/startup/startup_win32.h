#pragma once
// The Windows start-up entry: a shell link "OrvaLume.lnk" in the current user's Startup folder,
// written and removed through the plain Win32 functions of the platform layer.
#ifdef _WIN32
#include "startup/startup_backend.h"

namespace startup_win32 {

class Win32StartupBackend : public StartupBackend {
public:
    QString resolve_folder() override;
    QString entry_file_name() const override;
    void write_entry(const QString& path, const QString& target, const QString& working_dir,
                     const QStringList& arguments) override;
    bool is_older_entry(const QString& path, const QString& target) override;
    void remove_entry(const QString& path) override;
};

}  // namespace startup_win32
#endif
