#pragma once
// The update check in a process of its own: the program started again with CHECK_OPTION makes
// the check (update/updater.h) and writes its outcome on its standard output, which the running
// program reads. The network code, the TLS libraries, the certificate stores and whatever the
// server sends never enter the long-running process, which stays as small after a check as
// before it.
//
// What the helper writes, one line each: its failure line ("[Updater] ..."), which is passed on
// as it is, and, for a strictly newer version, RESULT_PREFIX and a JSON object with the members
// "latest", "url" and "notes". Anything else is ignored; more than MAX_OUTPUT_BYTES, or a helper
// still running DEADLINE_MS after its start, ends the check with the failure line.
#include <QObject>
#include <QString>
#include <functional>

#include "update/updater.h"

namespace update_check_process {

// The command-line option that makes the program the helper (not an option for users: the
// program's --help does not name it).
inline constexpr const char* CHECK_OPTION = "--check-update";
inline constexpr const char* RESULT_PREFIX = "orvalume-update ";
inline constexpr qint64 MAX_OUTPUT_BYTES = 4 * Updater::MAX_BODY_BYTES;
inline constexpr int DEADLINE_MS = Updater::DEADLINE_MS + 5000;

// Whether the command line asks for the helper: the option alone after the program's name.
bool is_helper_command(int argc, char* argv[]);

// The helper's side: makes one check with the program's version and prints its outcome.
// Returns the process's exit code.
int run_helper(int argc, char* argv[]);

// The program's side: starts `program` (this executable when empty) as the helper, and returns
// at once. As Updater::check_for_updates: `callback` at most once, for a newer version, and
// `on_finished` once the check has ended, both on the thread of `context` (not null), which
// owns the helper: destroying it ends the helper and calls neither.
void start(QObject* context, Updater::Callback callback, std::function<void()> on_finished = {},
           const QString& program = {});

}  // namespace update_check_process
