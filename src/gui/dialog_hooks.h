#pragma once
// What the dialogs hand to the desktop: running a message box or a dialog opened from another
// dialog, starting a detached process, ending the process. Each goes through a replaceable
// function so that tests can answer a message box or a dialog or see a restart without the
// process ending; the defaults do the real thing.
#include <QString>
#include <QStringList>
#include <functional>

#include "gui/theme.h"

class QDialog;
class QMessageBox;
class QWidget;

namespace dialog_hooks {

using MessageBoxRunner = std::function<int(QMessageBox& box)>;
using DialogRunner = std::function<int(QDialog& dialog)>;
using DetachedStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
using ProcessExiter = std::function<void(int code)>;

// The current functions (assign to replace, assign {} to restore the default).
MessageBoxRunner& message_box_runner();
DialogRunner& dialog_runner();
DetachedStarter& detached_starter();
ProcessExiter& process_exiter();

// Runs `box` modally (QMessageBox::exec unless replaced); returns the button pressed.
int exec_message_box(QMessageBox& box);
// Runs `dialog` modally (QDialog::exec unless replaced); returns its result.
int exec_dialog(QDialog& dialog);
// QProcess::startDetached unless replaced.
bool start_detached(const QString& program, const QStringList& arguments);
// exit_process_now unless replaced.
void exit_process(int code);

// The warning shown when the user configuration file could not be written: names the file and
// the system's reason, in the dialogs' look for `colors`. Modal over `parent`.
void show_config_write_failure(QWidget* parent, const Palette& colors, const QString& path,
                               const QString& reason);
// The same for the statistics file.
void show_statistics_write_failure(QWidget* parent, const Palette& colors, const QString& path,
                                   const QString& reason);

}  // namespace dialog_hooks
