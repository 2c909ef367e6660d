#include "gui/dialog_hooks.h"

#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QProcess>

#include "gui/main_window.h"

namespace dialog_hooks {

MessageBoxRunner& message_box_runner() {
    static MessageBoxRunner runner;
    return runner;
}

DialogRunner& dialog_runner() {
    static DialogRunner runner;
    return runner;
}

DetachedStarter& detached_starter() {
    static DetachedStarter starter;
    return starter;
}

ProcessExiter& process_exiter() {
    static ProcessExiter exiter;
    return exiter;
}

int exec_message_box(QMessageBox& box) {
    if (const MessageBoxRunner& runner = message_box_runner())
        return runner(box);
    return box.exec();
}

int exec_dialog(QDialog& dialog) {
    if (const DialogRunner& runner = dialog_runner())
        return runner(dialog);
    return dialog.exec();
}

bool start_detached(const QString& program, const QStringList& arguments) {
    if (const DetachedStarter& starter = detached_starter())
        return starter(program, arguments);
    return QProcess::startDetached(program, arguments);
}

void exit_process(int code) {
    if (const ProcessExiter& exiter = process_exiter()) {
        exiter(code);
        return;
    }
    exit_process_now(code);
}

namespace {

void show_write_failure(QWidget* parent, const Palette& colors, const QString& what,
                        const QString& path, const QString& reason) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Erreur d'enregistrement"));
    box.setText(QStringLiteral("Impossible d'enregistrer %1 dans le fichier :\n%2")
                    .arg(what, QDir::toNativeSeparators(path)));
    box.setInformativeText(QStringLiteral("Raison : %1").arg(reason));
    box.setStandardButtons(QMessageBox::Ok);
    theme::style_message_box(box, colors);
    exec_message_box(box);
}

}  // namespace

void show_config_write_failure(QWidget* parent, const Palette& colors, const QString& path,
                               const QString& reason) {
    show_write_failure(parent, colors, QStringLiteral("la configuration"), path, reason);
}

void show_statistics_write_failure(QWidget* parent, const Palette& colors, const QString& path,
                                   const QString& reason) {
    show_write_failure(parent, colors, QStringLiteral("les statistiques"), path, reason);
}

}  // namespace dialog_hooks
