#pragma once
// The program's command line, read before any Qt application object exists, so that --help and
// --version answer without a display.
//
// The program has three options of its own (-h/--help, -v/--version, --minimized). Every option that Qt's
// application objects consume (-platform, -style, -display, -session, ...) is known here too and
// let through untouched: Qt takes it out later, and a restart repeats the command line as given.
// Anything else is a usage error.
#include <QString>
#include <QStringList>
#include <optional>

namespace command_line {

// Exit code of a command line that cannot be used.
inline constexpr int USAGE_ERROR_EXIT_CODE = 2;

enum class Action {
    Run,
    ShowHelp,
    ShowVersion,
    Fail
};

struct Outcome {
    Action action = Action::Run;
    QString error;  // Fail: what is wrong with the command line (French, one sentence)
    // Run: --minimized, the control panel stays in the tray until opened (the start at log-on).
    bool minimized = false;
};

// The option the start-with-the-system entries give the program.
inline constexpr const char* MINIMIZED_OPTION = "--minimized";
// Whether `argument` is that option (either dash form).
bool is_minimized_option(const QString& argument);

// Reads `arguments` (the program's name first, as in argv). Has no side effect.
Outcome parse(const QStringList& arguments);

// The text of --help for a program started as `program_name`, and the line of --version.
QString help_text(const QString& program_name);
QString version_text();

// The entry point's first step. Prints the answer to --help or --version on standard output, or
// the usage error on standard error, and returns the exit code the process ends with; returns
// nothing when the program is to start. Leaves argv untouched.
std::optional<int> handle(int argc, char* argv[]);

}  // namespace command_line
