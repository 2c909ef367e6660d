#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "base/version.h"
#include "config/paths.h"

namespace command_line {
namespace {

// The options that QCoreApplication, QGuiApplication, QApplication and the xcb platform take
// out of the command line themselves (single or double dash), with or without a value.
// "-style=NAME", "-stylesheet=FILE" and "-qmljsdebugger=ARGS" are the value forms with "=".
const char* const QT_VALUE_OPTIONS[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "session",         "style",
    "stylesheet",      "qmljsdebugger",
    "qwindowgeometry", "qwindowtitle",
    "qwindowicon",     "geometry",
    "title",           "icon",
    "display",         "name",
    "visual",
};
const char* const QT_FLAG_OPTIONS[] = {
    "reverse", "testability", "widgetcount", "qdevel", "qdebug", "nograb", "dograb",
};

// An option as the parser names it: without its dashes and without "=value".
QString _bare_name(const QString& argument) {
    qsizetype start = 0;
    while (start < argument.size() && start < 2 && argument.at(start) == QLatin1Char('-'))
        ++start;
    const qsizetype equals = argument.indexOf(QLatin1Char('='), start);
    return argument.mid(start, equals < 0 ? -1 : equals - start);
}

// The argument as typed that names option `name` (for the error message).
QString _as_typed(const QStringList& arguments, const QString& name) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (argument.startsWith(QLatin1Char('-')) && _bare_name(argument) == name) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            return equals < 0 ? argument : argument.left(equals);
        }
    }
    return QLatin1Char('-') + name;
}

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QString()};
    QCommandLineOption minimized{QStringLiteral("minimized"), QString()};
    QStringList value_options, flag_options;

    Parser() {
        // Qt's options are single-dash words ("-platform"): no grouping of short options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(minimized);
        flag_options << help.names() << version.names() << minimized.names();
        for (const char* name : QT_VALUE_OPTIONS) {
            QCommandLineOption option(QString::fromLatin1(name), QString(),
                                      QStringLiteral("value"));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
            value_options << option.names();
        }
        for (const char* name : QT_FLAG_OPTIONS) {
            QCommandLineOption option(QString::fromLatin1(name));
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
            flag_options << option.names();
        }
    }
};

// Where this build keeps the user's settings (the configuration store's rule).
QString _user_config_file() {
    const QString folder = paths::build_mode() == paths::Mode::Packaged
                               ? paths::packaged_user_config_dir()
                               : paths::resource_root();
    return folder + QStringLiteral("/config.json");
}

Outcome _fail(const QString& error) { return {Action::Fail, error}; }

QString _quoted(const QString& text) { return QStringLiteral("« %1 »").arg(text); }

void _write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

Outcome parse(const QStringList& arguments) {
    Parser p;
    if (!p.parser.parse(arguments)) {
        const QStringList unknown = p.parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return _fail(QStringLiteral("Option inconnue : %1.")
                             .arg(_quoted(_as_typed(arguments, unknown.first()))));
        // The parser's other refusals: a value option at the end of the line, a value given to
        // an option that takes none.
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            const QString& argument = arguments.at(i);
            if (argument == QLatin1String("--"))
                break;
            if (!argument.startsWith(QLatin1Char('-')))
                continue;
            const QString name = _bare_name(argument);
            if (p.flag_options.contains(name) && argument.contains(QLatin1Char('=')))
                return _fail(QStringLiteral("L'option %1 ne prend pas de valeur.")
                                 .arg(_quoted(_as_typed(arguments, name))));
            if (p.value_options.contains(name) && !argument.contains(QLatin1Char('=')) &&
                i + 1 == arguments.size())
                return _fail(
                    QStringLiteral("L'option %1 attend une valeur.").arg(_quoted(argument)));
        }
        return _fail(QStringLiteral("Ligne de commande invalide (%1).").arg(p.parser.errorText()));
    }
    const QStringList positional = p.parser.positionalArguments();
    if (!positional.isEmpty())
        return _fail(QStringLiteral("Argument inattendu : %1.").arg(_quoted(positional.first())));
    if (p.parser.isSet(p.help))
        return {Action::ShowHelp, {}};
    if (p.parser.isSet(p.version))
        return {Action::ShowVersion, {}};
    Outcome run;
    run.minimized = p.parser.isSet(p.minimized);
    return run;
}

bool is_minimized_option(const QString& argument) {
    return argument == QLatin1String(MINIMIZED_OPTION) ||
           argument == QLatin1String(MINIMIZED_OPTION + 1);
}

QString help_text(const QString& program_name) {
    return QStringLiteral(
               "Utilisation : %1 [options]\n"
               "\n"
               "OrvaLume tape pour vous les lettres accentuées et les caractères spéciaux de cinq\n"
               "langues à partir de courts raccourcis (une apostrophe puis « a » donne « á »),\n"
               "dans toutes les applications. Il tourne en arrière-plan avec une icône dans la\n"
               "zone de notification ; Ctrl+Maj+E l'active ou le désactive.\n"
               "\n"
               "Options :\n"
               "  -h, --help       Affiche cette aide et quitte.\n"
               "  -v, --version    Affiche la version et quitte.\n"
               "      --minimized  Démarre dans la zone de notification, sans ouvrir la fenêtre.\n"
               "\n"
               "Les options de Qt (-platform, -style, -display, -session, ...) sont acceptées.\n"
               "\n"
               "Réglages : %2\n")
        .arg(program_name, QDir::toNativeSeparators(_user_config_file()));
}

QString version_text() {
    return QStringLiteral("OrvaLume %1\n").arg(QLatin1String(version::CURRENT_VERSION));
}

std::optional<int> handle(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = arguments.isEmpty() || arguments.first().isEmpty()
                                ? QStringLiteral("orvalume")
                                : QFileInfo(arguments.first()).fileName();
    const Outcome outcome = parse(arguments);
    switch (outcome.action) {
        case Action::Run:
            return std::nullopt;
        case Action::ShowHelp:
            _write(stdout, help_text(program));
            return 0;
        case Action::ShowVersion:
            _write(stdout, version_text());
            return 0;
        case Action::Fail:
            _write(
                stderr,
                QStringLiteral("[Erreur] %1 Essayez « %2 --help ».\n").arg(outcome.error, program));
            return USAGE_ERROR_EXIT_CODE;
    }
    return std::nullopt;
}

}  // namespace command_line
