// The matching rule of several tables and what follows from it: which shortcut fires when
// several end what was typed, the conflicts of every pair of shipped languages (checked against
// the matcher itself), the checks of an own shortcut, and the exchange file of "Exporter…" and
// "Importer…" against hostile input.
#include <QtTest>

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "config/config.h"
#include "core/active_tables.h"
#include "core/language_manager.h"
#include "core/own_shortcuts.h"
#include "core/replacement_engine.h"
#include "stdout_capture.h"
#include "test_env.h"

using Json = nlohmann::ordered_json;
using shortcuts::ActiveTables;
using shortcuts::Conflict;
using shortcuts::Hit;
using shortcuts::Origin;

namespace {

ReplacementTablePtr table_of(const Json& replacements) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [k, v] : replacements.items())
        entries.emplace_back(k, v.get<std::string>());
    return make_replacement_table(entries);
}

// Tables as the language manager lays them out: the own ones (through their checks), the main
// language "Main", the extras "Extra1", "Extra2"...
ActiveTables make_tables(const Json& own, const Json& main, const std::vector<Json>& extras = {},
                         const std::vector<std::string>& disabled = {}) {
    std::vector<shortcuts::Table> tables;
    tables.push_back({shortcuts::OWN_TABLE_NAME, Origin::own, false,
                      own_shortcuts::load(settings::Codec<settings::TextPairs>::read(own)).table});
    tables.push_back({"Main", Origin::main, false, table_of(main)});
    for (std::size_t i = 0; i < extras.size(); ++i)
        tables.push_back(
            {"Extra" + std::to_string(i + 1), Origin::extra, false, table_of(extras[i])});
    return ActiveTables(std::move(tables), disabled);
}

// Types `keys` one by one into a buffer over `tables` (a space ends a word, as the handler
// does); every shortcut that fires, "shortcut|replacement".
QStringList fired(const ShortcutTables& tables, const QString& keys) {
    QStringList out;
    ReplacementEngine buffer(&tables);
    for (char32_t c : utf8::decode(keys.toStdString())) {
        if (c == U' ') {
            buffer.reset_buffer();
            continue;
        }
        const MatchResult r = buffer.add_char(c);
        if (r.shortcut)
            out << QString::fromStdString(*r.shortcut + "|" + *r.replacement);
    }
    return out;
}

QString line_of(const ActiveTables& tables, const Conflict& c) {
    const auto name = [&](const Hit& h) {
        return QString::fromStdString(tables.entry(h).shortcut_utf8 + " (" +
                                      tables.tables()[h.table].name + ")");
    };
    return (c.winner ? name(*c.winner) : QStringLiteral("-")) + " > " + name(c.loser);
}

QStringList lines_of(const ActiveTables& tables, const std::vector<Conflict>& conflicts) {
    QStringList out;
    for (const Conflict& c : conflicts)
        out << line_of(tables, c);
    out.sort();
    return out;
}

// A distinct four-character shortcut for each `i` below 26³: "#aaa", "#aab"...
std::string numbered(int i) {
    std::string out = "#";
    for (int d : {26 * 26, 26, 1})
        out += static_cast<char>('a' + i / d % 26);
    return out;
}

struct Shipped {
    const char* name;
    const char* file;
};
constexpr Shipped SHIPPED[] = {{"Espagnol", "spanish.json"},
                               {"Allemand", "german.json"},
                               {"Italien", "italian.json"},
                               {"Portugais", "portuguese.json"},
                               {"Français", "french.json"}};

// The conflicts of the shipped languages, by pair (in either order): the shortcut that fires
// first, the one it stops.
QStringList shipped_conflicts(const QString& a, const QString& b) {
    const auto pair = [&](const char* x, const char* y) {
        return (a == QString::fromUtf8(x) && b == QString::fromUtf8(y)) ||
               (a == QString::fromUtf8(y) && b == QString::fromUtf8(x));
    };
    QStringList out;
    const auto stops = [&](const char* winner, const char* wins_in, const char* loser,
                           const char* loses_in) {
        out << QString::fromUtf8(winner) + " (" + QString::fromUtf8(wins_in) + ") > " +
                   QString::fromUtf8(loser) + " (" + QString::fromUtf8(loses_in) + ")";
    };
    if (pair("Allemand", "Italien"))
        for (const char* s : {"''e", "''o", "''E", "''O"})
            stops("''", "Allemand", s, "Italien");
    if (pair("Allemand", "Portugais"))
        for (const char* s : {"''a", "''e", "''i", "''o", "''u", "''A", "''E", "''I", "''O", "''U"})
            stops("''", "Allemand", s, "Portugais");
    if (pair("Allemand", "Français"))
        for (const char* s : {"''e", "''E"})
            stops("''", "Allemand", s, "Français");
    if (pair("Portugais", "Français")) {
        stops("~o", "Portugais", "~oe", "Français");
        stops("~O", "Portugais", "~OE", "Français");
        stops("~a", "Portugais", "~ae", "Français");
        stops("~A", "Portugais", "~AE", "Français");
    }
    out.sort();
    return out;
}

}  // namespace

class TestShortcutRules : public QObject {
    Q_OBJECT

private slots:
    void matching_rule_data();
    void matching_rule();
    void conflicts_data();
    void conflicts();
    void conflicts_of_one_entry();
    void shipped_pairs_data();
    void shipped_pairs();
    void own_entry_checks_data();
    void own_entry_checks();
    void own_table_from_stored_settings();
    void exchange_file_data();
    void exchange_file();
    void export_then_import();
};

// Which shortcut fires: own first, then the main language, then the extras in their order;
// each table offers its first fit, and of those the longest wins.
void TestShortcutRules::matching_rule_data() {
    QTest::addColumn<QByteArray>("own");
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<QList<QByteArray>>("extras");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("fires");
    const QByteArray none = "{}";
    const QStringList off;

    QTest::newRow("one table: first fit, not longest")
        << none << QByteArray(R"({"a": "1", "'a": "2"})") << QList<QByteArray>{} << off << "'a"
        << QStringList{"a|1"};
    QTest::newRow("own before the main language")
        << QByteArray(R"({"'e": "è"})") << QByteArray(R"({"'e": "é", "'a": "á"})")
        << QList<QByteArray>{} << off << "'e 'a" << QStringList{"'e|è", "'a|á"};
    QTest::newRow("main before an extra")
        << none << QByteArray(R"({"<<": "«"})") << QList<QByteArray>{R"({"<<": "‹"})"} << off
        << "<<" << QStringList{"<<|«"};
    QTest::newRow("extras in their order") << none << QByteArray(R"({"qq": "0"})")
                                           << QList<QByteArray>{R"({"xy": "1"})", R"({"xy": "2"})"}
                                           << off << "xy" << QStringList{"xy|1"};
    QTest::newRow("the longer shortcut of a later table wins")
        << none << QByteArray(R"({"'a": "á"})") << QList<QByteArray>{R"({"''a": "ã"})"} << off
        << "''a 'a" << QStringList{"''a|ã", "'a|á"};
    QTest::newRow("longer wins over an own shortcut it ends with")
        << QByteArray(R"({"'a": "x"})") << QByteArray(R"({"''a": "y"})") << QList<QByteArray>{}
        << off << "''a" << QStringList{"''a|y"};
    QTest::newRow("first fit inside a language table, longest across")
        << none << QByteArray(R"({"a": "1", "'a": "2"})") << QList<QByteArray>{R"({"z'a": "3"})"}
        << off << "'a z'a" << QStringList{"a|1", "z'a|3"};
    QTest::newRow("own table: the longer one fires")
        << QByteArray(R"({"xa": "1", "yxa": "2"})") << none << QList<QByteArray>{} << off
        << "yxa xa" << QStringList{"yxa|2", "xa|1"};
    QTest::newRow("one table's shortcut fires before another's is complete")
        << none << QByteArray(R"({"''": "“"})") << QList<QByteArray>{R"({"''a": "á"})"} << off
        << "''a" << QStringList{"''|“"};
    QTest::newRow("switched off in every language table")
        << none << QByteArray(R"({"'a": "á"})") << QList<QByteArray>{R"({"'a": "à"})"}
        << QStringList{"'a"} << "'a" << QStringList{};
    QTest::newRow("switched off: the next entry of the table fits")
        << none << QByteArray(R"({"a": "1", "'a": "2"})") << QList<QByteArray>{} << QStringList{"a"}
        << "'a a" << QStringList{"'a|2"};
    QTest::newRow("switched off: another table's entry fires")
        << none << QByteArray(R"({"''": "“"})") << QList<QByteArray>{R"({"''a": "á"})"}
        << QStringList{"''"} << "''a" << QStringList{"''a|á"};
    QTest::newRow("an own shortcut is not switched off")
        << QByteArray(R"({"'a": "x"})") << QByteArray(R"({"'a": "á"})") << QList<QByteArray>{}
        << QStringList{"'a"} << "'a" << QStringList{"'a|x"};
    QTest::newRow("characters beyond ASCII")
        << QByteArray(R"({"é😀": "ok"})") << QByteArray(R"({"oe": "œ"})") << QList<QByteArray>{}
        << off << "é😀 oe" << QStringList{"é😀|ok", "oe|œ"};
    QTest::newRow("an empty shortcut fires at every character")
        << none << QByteArray(R"({"": "E", "'a": "á"})") << QList<QByteArray>{} << off << "'"
        << QStringList{"|E"};
    QTest::newRow("nothing ends the characters")
        << QByteArray(R"({"=x": "×"})") << QByteArray(R"({"'a": "á"})")
        << QList<QByteArray>{R"({"^s": "ß"})"} << off << "hello, world" << QStringList{};
}

void TestShortcutRules::matching_rule() {
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, main);
    QFETCH(QList<QByteArray>, extras);
    QFETCH(QStringList, disabled);
    QFETCH(QString, keys);
    QFETCH(QStringList, fires);
    std::vector<Json> extra_tables;
    for (const QByteArray& e : extras)
        extra_tables.push_back(Json::parse(e.toStdString()));
    std::vector<std::string> off;
    for (const QString& d : disabled)
        off.push_back(d.toStdString());
    const ActiveTables tables = make_tables(Json::parse(own.toStdString()),
                                            Json::parse(main.toStdString()), extra_tables, off);
    QCOMPARE(fired(tables, keys), fires);
    if (own == "{}" && extras.isEmpty() && disabled.isEmpty())  // one table: first fit, exactly
        QCOMPARE(fired(SingleTable(table_of(Json::parse(main.toStdString()))), keys), fires);
}

// What stops a shortcut, and how the windows say it.
void TestShortcutRules::conflicts_data() {
    QTest::addColumn<QByteArray>("own");
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("fires before the end")
        << QByteArray("{}") << QByteArray(R"({"''": "“"})") << QByteArray(R"({"''a": "á"})")
        << QStringList{"« '' » (Main) empêche « ''a » (Extra1) : il part avant la fin de « ''a »"};
    QTest::newRow("an own shortcut stops a language's")
        << QByteArray(R"({"''": "”"})") << QByteArray(R"({"''a": "á", "'a": "à"})")
        << QByteArray("{}")
        << QStringList{"« '' » empêche « ''a » (Main) : il part avant la fin de « ''a »"};
    QTest::newRow("the same shortcut: own first")
        << QByteArray(R"({"'e": "è"})") << QByteArray(R"({"'e": "é"})") << QByteArray("{}")
        << QStringList{"« 'e » empêche « 'e » (Main) : vos raccourcis passent en premier"};
    QTest::newRow("the same shortcut: the main language first")
        << QByteArray("{}") << QByteArray(R"({"<<": "«"})") << QByteArray(R"({"<<": "‹"})")
        << QStringList{
               "« << » (Main) empêche « << » (Extra1) : la langue principale passe en premier"};
    QTest::newRow("the same shortcut and replacement: no conflict")
        << QByteArray(R"({"<<": "«"})") << QByteArray(R"({"<<": "«"})")
        << QByteArray(R"({"<<": "«"})") << QStringList{};
    QTest::newRow("a shorter one earlier in the same table")
        << QByteArray("{}") << QByteArray(R"({"a": "1", "'a": "2"})") << QByteArray("{}")
        << QStringList{"« a » (Main) empêche « 'a » (Main) : il vient avant dans la liste"};
    QTest::newRow("too long for the buffer")
        << QByteArray("{}") << QByteArray(R"({"abcdef": "6"})") << QByteArray("{}")
        << QStringList{
               "« abcdef » (Main) ne part jamais : un raccourci compte 5 caractères au "
               "plus"};
    QTest::newRow("a space ends the word")
        << QByteArray("{}") << QByteArray(R"({"a b": "c"})") << QByteArray("{}")
        << QStringList{"« a b » (Main) ne part jamais : une espace termine le mot"};
    QTest::newRow("a longer one of another table stops nothing")
        << QByteArray("{}") << QByteArray(R"({"'a": "á"})") << QByteArray(R"({"''a": "ã"})")
        << QStringList{};
}

void TestShortcutRules::conflicts() {
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, main);
    QFETCH(QByteArray, extra);
    QFETCH(QStringList, lines);
    const ActiveTables tables =
        make_tables(Json::parse(own.toStdString()), Json::parse(main.toStdString()),
                    {Json::parse(extra.toStdString())});
    QStringList described;
    for (const Conflict& c : shortcuts::find_conflicts(tables))
        described << QString::fromStdString(shortcuts::describe(tables, c));
    QCOMPARE(described, lines);
}

// The conflicts a single entry takes part in, as winner and as loser: what the "Mes
// raccourcis" dialog shows beside it.
void TestShortcutRules::conflicts_of_one_entry() {
    const ActiveTables tables =
        make_tables(Json{{"''", "”"}, {"=x", "×"}}, Json{{"''a", "á"}, {"''e", "é"}, {"z", "1"}},
                    {Json{{"z=x", "2"}}});
    const Hit quotes{0, 0};  // the own table is longest first: "''" and "=x" keep their order
    QCOMPARE(tables.entry(quotes).shortcut_utf8, std::string("''"));
    QCOMPARE(lines_of(tables, shortcuts::conflicts_of(tables, quotes)),
             (QStringList{"'' (Mes raccourcis) > ''a (Main)", "'' (Mes raccourcis) > ''e (Main)"}));
    const Hit times{0, 1};
    QCOMPARE(lines_of(tables, shortcuts::conflicts_of(tables, times)), QStringList{});
    const Hit extra{2, 0};
    QCOMPARE(lines_of(tables, shortcuts::conflicts_of(tables, extra)),
             QStringList{"z (Main) > z=x (Extra1)"});
    // The whole set says the same, entry by entry.
    QCOMPARE(lines_of(tables, shortcuts::find_conflicts(tables)),
             (QStringList{"'' (Mes raccourcis) > ''a (Main)", "'' (Mes raccourcis) > ''e (Main)",
                          "z (Main) > z=x (Extra1)"}));
}

// Every pair of shipped languages, main and extra both ways: the conflicts found, and what the
// matcher does with each: typing the stopped shortcut fires the winner first. Every other
// shortcut of the two tables fires as itself (or as the same shortcut with the same
// replacement in the other table).
void TestShortcutRules::shipped_pairs_data() {
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("expected");
    for (const Shipped& a : SHIPPED)
        for (const Shipped& b : SHIPPED)
            if (a.name != b.name)
                QTest::addRow("%s + %s", a.name, b.name)
                    << QString::fromUtf8(a.name) << QString::fromUtf8(b.name)
                    << shipped_conflicts(QString::fromUtf8(a.name), QString::fromUtf8(b.name));
}

void TestShortcutRules::shipped_pairs() {
    QFETCH(QString, main);
    QFETCH(QString, extra);
    QFETCH(QStringList, expected);
    TestEnv env;
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(config.set(settings::LANGUAGE, main));
    QVERIFY(config.set(settings::EXTRA_LANGUAGES, {extra.toStdString()}));
    LanguageManager languages(&config);
    const std::shared_ptr<const ActiveTables> tables = languages.active_tables();
    QCOMPARE(tables->tables().size(), std::size_t(3));  // own (empty), main, extra

    const std::vector<Conflict> found = shortcuts::find_conflicts(*tables);
    QCOMPARE(lines_of(*tables, found), expected);
    std::set<std::pair<std::size_t, std::size_t>> stopped;
    for (const Conflict& c : found) {
        QCOMPARE(c.kind, Conflict::Kind::fires_first);
        const ReplacementEntry& winner = tables->entry(*c.winner);
        const ReplacementEntry& loser = tables->entry(c.loser);
        const QStringList got =
            fired(languages, QString::fromStdString(loser.shortcut_utf8));  // the real matcher
        QVERIFY2(
            !got.isEmpty() && got.first() == QString::fromStdString(winner.shortcut_utf8 + "|" +
                                                                    winner.replacement_utf8),
            qPrintable(got.join(", ")));
        stopped.insert({c.loser.table, c.loser.entry});
    }
    for (std::size_t t = 1; t < 3; ++t) {
        const ReplacementTable& entries = *tables->tables()[t].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (stopped.count({t, e}))
                continue;
            const QString shortcut = QString::fromStdString(entries[e].shortcut_utf8);
            QCOMPARE(
                fired(languages, shortcut),
                QStringList{shortcut + "|" + QString::fromStdString(entries[e].replacement_utf8)});
        }
    }
    if (expected.contains("'' (Allemand) > ''a (Portugais)")) {
        const auto it = std::find_if(found.begin(), found.end(), [&](const Conflict& c) {
            return tables->entry(c.loser).shortcut_utf8 == "''a";
        });
        QCOMPARE(shortcuts::describe(*tables, *it),
                 std::string("« '' » (Allemand) empêche « ''a » (Portugais) : il part avant la "
                             "fin de « ''a »"));
    }
}

void TestShortcutRules::own_entry_checks_data() {
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("problem");  // empty: usable
    const QString too_short = "Trop court : un raccourci compte de 2 à 5 caractères.";
    QTest::newRow("two characters") << "=x"
                                    << "×" << QString();
    QTest::newRow("five characters, 32 of replacement")
        << "😀😀😀😀😀" << QString(32, QChar('x')) << QString();
    QTest::newRow("one character") << "x"
                                   << "y" << too_short;
    QTest::newRow("empty") << ""
                           << "y" << too_short;
    QTest::newRow("six characters")
        << "abcdef"
        << "y"
        << "Trop long : un raccourci compte de 2 à 5 caractères (OrvaLume retient les 5 "
           "derniers tapés).";
    QTest::newRow("a tabulation in the shortcut")
        << "a\tb"
        << "y"
        << "Le raccourci contient un caractère de contrôle.";
    QTest::newRow("a space in the shortcut")
        << "a b"
        << "y"
        << "Le raccourci contient une espace : elle termine le mot, il ne partirait jamais.";
    QTest::newRow("empty replacement") << "=x"
                                       << ""
                                       << "Le remplacement est vide.";
    QTest::newRow("33 characters of replacement")
        << "=x" << QString(33, QChar(0x00E9)) << "Le remplacement dépasse 32 caractères.";
    QTest::newRow("a line break in the replacement")
        << "=x"
        << "a\nb"
        << "Le remplacement contient un caractère de contrôle (retour à la ligne, "
           "tabulation…).";
    QTest::newRow("a C1 control in the replacement")
        << "=x" << QString(QChar(0x85)) + "x"
        << "Le remplacement contient un caractère de contrôle (retour à la ligne, "
           "tabulation…).";
}

void TestShortcutRules::own_entry_checks() {
    QFETCH(QString, shortcut);
    QFETCH(QString, replacement);
    QFETCH(QString, problem);
    QCOMPARE(QString::fromStdString(
                 own_shortcuts::problem(shortcut.toStdString(), replacement.toStdString())),
             problem);
}

// What a hand-edited config.json holds is checked as it is loaded: the usable entries, longest
// first, a line per entry left out; and at most MAX_COUNT of them.
void TestShortcutRules::own_table_from_stored_settings() {
    settings::TextPairs stored{{"=x", "×"}, {"a", "1"}, {"=xyz", "3"}, {"=n", "a\nb"}};
    for (int i = 0; i < 10005; ++i)
        stored.emplace_back(numbered(i), "n");
    const own_shortcuts::Loaded loaded = own_shortcuts::load(stored);
    QCOMPARE(loaded.table->size(), own_shortcuts::MAX_COUNT);
    QCOMPARE(loaded.table->front().shortcut_utf8, std::string("=xyz"));  // the longest first
    QCOMPARE(QString::fromStdString(loaded.warnings.at(0)),
             QStringLiteral("[Avertissement] Votre raccourci \"a\" est ignoré. Trop court : un "
                            "raccourci compte de 2 à 5 caractères."));
    QCOMPARE(QString::fromStdString(loaded.warnings.at(1)),
             QStringLiteral("[Avertissement] Votre raccourci \"=n\" est ignoré. Le remplacement "
                            "contient un caractère de contrôle (retour à la ligne, "
                            "tabulation…)."));
    QCOMPARE(QString::fromStdString(loaded.warnings.at(2)),
             QStringLiteral("[Avertissement] Vos raccourcis dépassent la limite de 10000 : les 7 "
                            "suivants sont ignorés."));
    QCOMPARE(loaded.warnings.size(), std::size_t(3));
}

// The exchange file is outside input: each row is a file, what is refused and what is kept.
void TestShortcutRules::exchange_file_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");  // empty: read
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("disabled");
    QTest::addColumn<QStringList>("skipped");

    QTest::newRow("exported file") << QByteArray(R"({"format": "OrvaLume raccourcis", "version": 1,
                          "custom_shortcuts": {"=x": "×", "=o": "ø"},
                          "disabled_shortcuts": ["''", "-?", "''"]})")
                                   << QString() << 2 << 2 << QStringList{};
    QTest::newRow("only switched-off ones")
        << QByteArray(R"({"disabled_shortcuts": ["<<"]})") << QString() << 0 << 1 << QStringList{};
    QTest::newRow("bad entries left out")
        << QByteArray(R"({"custom_shortcuts": {"=x": "×", "x": "1", "=n": "a\nb", "=\u0007": "b",
                          "=t": 3, "=long": "0123456789012345678901234567890123"},
                          "disabled_shortcuts": [1, "", "\u001b[2J"]})")
        << QString() << 1 << 0
        << QStringList{"\"x\" : Trop court : un raccourci compte de 2 à 5 caractères.",
                       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line
                       "\"=n\" : Le remplacement contient un caractère de contrôle (retour à la "
                       "ligne, tabulation…).",
                       "\"=\\u0007\" : Le raccourci contient un caractère de contrôle.",
                       "\"=t\" : le remplacement n'est pas un texte.",
                       "\"=long\" : Le remplacement dépasse 32 caractères.",
                       "Un raccourci désactivé n'est pas un texte : il est ignoré.",
                       "Le raccourci désactivé \"\" n'est pas un raccourci possible : il est "
                       "ignoré.",
                       "Le raccourci désactivé \"\\u001b[2J\" n'est pas un raccourci possible : "
                       "il est ignoré."};
    QTest::newRow("members of another kind")
        << QByteArray(R"({"custom_shortcuts": ["=x"], "disabled_shortcuts": {"a": 1}})")
        << QString() << 0 << 0
        << QStringList{"« custom_shortcuts » n'est pas un objet : il est ignoré.",
                       "« disabled_shortcuts » n'est pas une liste : il est ignoré."};
    QByteArray many = R"({"custom_shortcuts": {)";
    for (int i = 0; i < 10001; ++i)
        many += (i ? ",\"" : "\"") + QByteArray::fromStdString(numbered(i)) + "\": \"n\"";
    many += "}}";
    QTest::newRow("10,001 entries")
        << many << QString() << 10000 << 0
        << QStringList{"1 raccourci au-delà de la limite de 10000 est ignoré."};
    QByteArray hundreds = R"({"custom_shortcuts": {)";
    for (int i = 0; i < 150; ++i)
        hundreds += (i ? ",\"" : "\"") + QByteArray::number(i) + "\\u0001\": \"n\"";
    hundreds += "}}";
    QTest::newRow("150 bad entries: 100 lines and a count")
        << hundreds << QString() << 0 << 0 << QStringList{};
    QTest::newRow("a shortcut of a megabyte, shown cut")
        << QByteArray(R"({"custom_shortcuts": {")") + QByteArray(1 << 20, 'k') + "\": \"x\"}}"
        << QString() << 0 << 0
        << QStringList{
               "\"kkkkkkkkkkkkkkkkkkkkkkkk…\" : Trop long : un raccourci compte de 2 à 5 "
               "caractères (OrvaLume retient les 5 derniers tapés)."};
    const QString not_ours =
        "Le fichier ne contient pas de raccourcis OrvaLume (ni "
        "« custom_shortcuts » ni « disabled_shortcuts »).";
    QTest::newRow("a language file") << QByteArray(R"({"name": "X", "replacements": {"=x": "y"}})")
                                     << not_ours << 0 << 0 << QStringList{};
    QTest::newRow("top level array")
        << QByteArray(R"([{"custom_shortcuts": {}}])") << not_ours << 0 << 0 << QStringList{};
    QTest::newRow("not UTF-8") << QByteArray("{\"custom_shortcuts\": {\"=e\": \"\xE9\"}}")
                               << "Le fichier n'est pas du JSON valide en UTF-8." << 0 << 0
                               << QStringList{};
    QTest::newRow("truncated") << QByteArray(R"({"custom_shortcuts": {"=e": )")
                               << "Le fichier n'est pas du JSON valide en UTF-8." << 0 << 0
                               << QStringList{};
    QTest::newRow("empty") << QByteArray() << "Le fichier n'est pas du JSON valide en UTF-8." << 0
                           << 0 << QStringList{};
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF{\"custom_shortcuts\": {}}")
        << "Le fichier commence par une marque d'ordre des octets : enregistrez-le en UTF-8 sans "
           "BOM."
        << 0 << 0 << QStringList{};
    QTest::newRow("30,000 levels")
        << QByteArray(R"({"custom_shortcuts": {}, "x": )") + QByteArray(30000, '[') +
               QByteArray(30000, ']') + "}"
        << "Le fichier imbrique des valeurs sur plus de 256 niveaux." << 0 << 0 << QStringList{};
    QTest::newRow("over 4 MB") << QByteArray(R"({"custom_shortcuts": {}, "x": ")") +
                                      QByteArray(own_shortcuts::MAX_FILE_BYTES, 'x') + "\"}"
                               << "Le fichier dépasse 4 Mo : ce n'est pas un fichier de raccourcis."
                               << 0 << 0 << QStringList{};
}

void TestShortcutRules::exchange_file() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(int, entries);
    QFETCH(int, disabled);
    QFETCH(QStringList, skipped);
    const own_shortcuts::ImportFile file =
        own_shortcuts::read_exchange_file(std::string_view(bytes.constData(), bytes.size()));
    QCOMPARE(QString::fromStdString(file.error), error);
    QCOMPARE(int(file.entries.size()), entries);
    QCOMPARE(int(file.disabled.size()), disabled);
    QStringList lines;
    for (const std::string& line : file.skipped)
        lines << QString::fromStdString(line);
    if (QByteArray(QTest::currentDataTag()).startsWith("150 bad")) {
        QCOMPARE(lines.size(), 101);
        QCOMPARE(lines.last(), QStringLiteral("… et 50 autres."));
        return;
    }
    QCOMPARE(lines, skipped);
    for (const auto& [shortcut, replacement] : file.entries)  // what is kept is usable
        QVERIFY(own_shortcuts::problem(shortcut, replacement).empty());
}

// What an export holds comes back whole; an import over other settings adds, replaces and
// switches off, and says so before it is done.
void TestShortcutRules::export_then_import() {
    const settings::TextPairs own{{"=x", "×"}, {"=o", "ø"}, {"é😀", "ok"}};
    const std::vector<std::string> off{"''", "-?"};
    const std::string text = own_shortcuts::export_text(own, off);
    QVERIFY(text.find("\"=x\": \"×\"") != std::string::npos);  // readable UTF-8
    const own_shortcuts::ImportFile file = own_shortcuts::read_exchange_file(text);
    QVERIFY(file.ok());
    QVERIFY(file.entries == own);
    QVERIFY(file.disabled == off);

    const own_shortcuts::ImportPlan plan =
        own_shortcuts::plan_import({{"=o", "ö"}, {"=x", "×"}, {"=q", "q"}}, {"-?"}, file);
    QVERIFY((plan.added == settings::TextPairs{{"é😀", "ok"}}));
    QCOMPARE(plan.replaced.size(), std::size_t(1));
    QCOMPARE(plan.replaced[0].shortcut + plan.replaced[0].before + plan.replaced[0].after,
             std::string("=oöø"));
    QCOMPARE(plan.unchanged, std::size_t(1));
    QVERIFY((plan.own_after ==
             settings::TextPairs{{"=o", "ø"}, {"=x", "×"}, {"=q", "q"}, {"é😀", "ok"}}));
    QVERIFY((plan.newly_disabled == std::vector<std::string>{"''"}));
    QVERIFY((plan.disabled_after == std::vector<std::string>{"-?", "''"}));
    QVERIFY(!plan.changes_nothing());
    QVERIFY(own_shortcuts::plan_import(own, off, file).changes_nothing());

    // At the limit, new ones are counted, not added; replacing still works.
    settings::TextPairs full;
    for (std::size_t i = 0; i < own_shortcuts::MAX_COUNT; ++i)
        full.emplace_back(numbered(static_cast<int>(i)), "n");
    full.front() = {"=o", "o"};
    const own_shortcuts::ImportPlan at_limit = own_shortcuts::plan_import(full, {}, file);
    QCOMPARE(at_limit.over_limit, std::size_t(2));
    QCOMPARE(at_limit.replaced.size(), std::size_t(1));
    QCOMPARE(at_limit.own_after.size(), own_shortcuts::MAX_COUNT);
}

QTEST_GUILESS_MAIN(TestShortcutRules)
#include "test_shortcut_rules.moc"
