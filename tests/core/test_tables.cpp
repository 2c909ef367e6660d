// Language tables and the shortcut buffer: the look-up over the languages directory, the
// installed rule, first-fit suffix matching, and the shipped tables (every entry reachable,
// ordinary text left alone).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "bare_root.h"
#include "base/utf8.h"
#include "config/config.h"
#include "core/language_manager.h"
#include "core/replacement_engine.h"
#include "stdout_capture.h"
#include "test_env.h"

using Json = nlohmann::ordered_json;

namespace {

QByteArray language_file(const std::string& name, const Json& replacements) {
    Json file{{"name", name}, {"replacements", replacements}};
    return QByteArray::fromStdString(file.dump(4));
}

// A resource root whose configuration selects `language`.
struct Fixture {
    explicit Fixture(const std::string& language) : env(bare_root()) {
        env.write_file("src/config/default_config.json",
                       QByteArray::fromStdString(Json{{"language", language}}.dump()));
    }
    void add(const QString& file_name, const QByteArray& content) const {
        env.write_file("src/languages/" + file_name, content);
    }
    // A file of the user's own languages folder (beside config.json).
    void add_personal(const QString& file_name, const QByteArray& content) const {
        env.write_file("languages/" + file_name, content);
    }
    QString personal_path(const QString& file_name) const {
        return QDir::toNativeSeparators(env.root() + "/languages/" + file_name);
    }
    // Builds the store and the language tables (which load at construction).
    void build() {
        config = std::make_unique<ConfigManager>(paths::Mode::Development, env.root());
        languages = std::make_unique<LanguageManager>(config.get());
        buffer = std::make_unique<ReplacementEngine>(languages.get());
    }
    // The .json files of the languages directory in the order the directory lists them.
    QStringList listing() const {
        QStringList out;
        QDirIterator it(env.languages_dir(), QDir::Files);
        while (it.hasNext()) {
            it.next();
            out << it.fileName();
        }
        return out;
    }
    TestEnv env;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<LanguageManager> languages;
    std::unique_ptr<ReplacementEngine> buffer;
};

// The lines `act` prints.
template <typename Act>
QStringList printed_by(Act&& act) {
    StdoutCapture out;
    act();
    return out.lines();
}

std::vector<std::pair<std::string, std::string>> entries_of(const ReplacementTable& table) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : table)
        out.emplace_back(e.shortcut_utf8, e.replacement_utf8);
    return out;
}

// Types `text` as the key handler would: blanks and line breaks end a word (Space, Enter, Tab),
// every other character goes into the buffer. Returns the first match, if any, with where it
// happened.
std::optional<QString> first_match(ReplacementEngine& engine, const QString& text) {
    engine.reset_buffer();
    const std::u32string typed = utf8::decode(text.toStdString());
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char32_t ch = typed[i];
        if (ch == U' ' || ch == U'\n' || ch == U'\t') {
            engine.reset_buffer();
            continue;
        }
        const MatchResult r = engine.add_char(ch);
        if (r.count != 0 || r.shortcut || r.replacement) {
            const std::size_t from = i >= 20 ? i - 20 : 0;
            return QStringLiteral("'%1' -> '%2' after \"%3\"")
                .arg(QString::fromStdString(r.shortcut.value_or("")),
                     QString::fromStdString(r.replacement.value_or("")),
                     QString::fromStdString(utf8::encode(typed.substr(from, i + 1 - from))));
        }
    }
    return std::nullopt;
}

struct Shipped {
    const char* file;
    const char* name;
};
constexpr Shipped SHIPPED[] = {{"spanish.json", "Espagnol"},
                               {"german.json", "Allemand"},
                               {"italian.json", "Italien"},
                               {"portuguese.json", "Portugais"},
                               {"french.json", "Français"}};

// Ordinary English: contractions, possessives, quotes, numbers, addresses and punctuation.
const char* const ENGLISH = R"(It's 9:30 and I'm late; don't wait, we'll meet at the café.
They've said "hello" twice, and she'd rather say 'goodbye' than "see you".
You're right: it isn't easy, it wasn't cheap, and we can't stop now!
The boys' room costs $1,250.75 (about 20% more than James's old flat).
Rock 'n' roll at 8 o'clock? Sure... Let's go -- it'll be fun.
See https://www.example.com/path?id=42&lang=en#top or write to info@example.org.
Items: 1) apples, 2) pears; 3) plums [optional] {maybe} <none> 3.14 * 2 = 6.28.
"Quoted", 'single', `code`, well-known, e-mail, up-to-date, 50/50, #tag, @name ~5 km.
I'd've known, wouldn't you? He'll say "Oh!" and "Ah?" -- "Eh" "Ugh" "Um" "I" "A".
We're at No. 10, 3rd floor; the 1990s' music; U.S.A., e.g., i.e., etc.
)";

// English forms with an apostrophe right before a vowel. Spanish writes its acute accents as
// an apostrophe before the vowel, so these are changed in Spanish mode by design; every other
// table leaves them alone.
const char* const ENGLISH_APOSTROPHE_VOWEL = R"(Yes ma'am, y'all know 'em well.
O'er the hills, the word 'apple' and 'Oscar' and 'under' and 'idea' and 'each'.
)";

const char* const SPANISH = R"(¿Qué hora es? Son las 10:30. ¡Qué día más bonito!
El niño comió 3,5 kg de uvas en el año 2023; la pingüina, también.
Él dijo: «Mañana llegaré a las 8», pero no llegó. "Ya veremos", contestó ella.
La 1.ª edición y el 2.º tomo cuestan 25,50 € (un 15 % menos). ¿Cuántos quedan?
La palabra 'hogar' significa 'casa'; ¡ojalá vuelvas pronto! Está en la C/ Mayor, n.º 7.
Corazón, canción, acción, árbol, lápiz, jamás, también, difícil, útil, Ávila, Óscar.
)";

const char* const GERMAN = R"(Wie geht's? Mir geht's gut, danke! Grüß Gott, Frau Müller.
Die Straße ist 1.234,5 m lang; das kostet 3,50 € (ca. 20 %). Am 12.05.2024 um 14:30 Uhr.
Er sagte: „Ich komme morgen.“ Sie las »Faust« und "Die Räuber" im Zug, z. B. in der U-Bahn.
So'n Quatsch! Auf'm Ku'damm gibt's Kaffee. Grass' Roman, Andrea's Café, Max' Hund.
Äpfel, Öl und Übermut; schön, größer, Fußball, Maß, Bäcker, Dörfer, Gemüse, ÄRGER.
E-Mail an info@beispiel.de, Tel. 030/123 45-67, Nr. 5; d. h. §3 Abs. 2 gilt.
)";

const char* const ITALIAN = R"(C'è un po' di sole oggi: dov'è andato quell'uomo? Com'era bello!
Dell'anno scorso ricordo l'estate, un'isola e l'amico di Sant'Antonio all'università.
Perché no? È così: la città costa 1.234,50 € (il 10 % in più). Alle 18:30, d'accordo.
Disse: «Vengo anch'io», poi "forse" e 'magari'. Nell'Italia dell'Ottocento, gl'italiani...
Lunedì, caffè, più, già, virtù, però, né, sé, ventitré, Èrcole, È vero! L'ho fatto io.
Quest'oggi c'erano 3 ragazzi; m'hanno detto: «Ce n'è ancora?» S'è rotto l'orologio.
)";

const char* const PORTUGUESE = R"(Não sei se é verdade: a caixa-d'água está cheia? Sim, está!
Ele disse: «Vou amanhã às 8h30», mas não foi. "Talvez", respondeu ela; 'quem sabe'.
O 1.º lugar e a 2.ª edição custam R$ 1.234,56 (10 % a mais). Pau-d'alho, galinha-d'angola.
Ações, corações, mãe, pão, avó, avô, você, três, pôr, público, fácil, Ângela, Érica.
Dá-lhe! Fá-lo-ia amanhã. Guarda-chuva, pé-de-meia, às vezes; São Paulo, 23/04/2024.
Olhe só: é por isso que n'outro dia ele ficou sem saber o que dizer... Obrigado!
)";

const char* const FRENCH = R"(L'ami qu'elle a vu l'été dernier est arrivé aujourd'hui, jusqu'à midi.
« Bonjour ! » dit-il ; c'est d'accord, s'il le faut. J'ai dit "oui" et 'peut-être'.
Ça coûte 1 234,56 € (soit 3,5 % de plus) ; rendez-vous à 14h30, le 12/05/2024.
L'Europe, l'Isère, l'œuvre, l'usine, l'île, l'homme, l'Été, d'Aix, qu'un, lorsqu'il.
Où est la presqu'île ? Là-bas, vis-à-vis du 2e étage, au XIXe siècle, le 1er mai...
Noël, naïf, maïs, cœur, Œdipe, Ævar, ça, garçon, Ça va ? À bientôt, être, hôtel, dîner.
Écrivez à contact@exemple.fr ou allez sur https://exemple.fr/page?id=3 ; merci !
)";

}  // namespace

class TestTables : public QObject {
    Q_OBJECT

private slots:
    // Look-up over the directory
    void load_prints_info_line();
    void first_listed_file_with_the_name_wins();
    void invalid_files_before_the_match_warn_after_it_are_not_opened();
    void byte_order_mark_makes_a_file_invalid();
    void name_compared_exactly_data();
    void name_compared_exactly();
    void only_json_files_in_the_directory_count();
    void duplicate_shortcut_first_place_last_value();
    void missing_replacements_gives_empty_table();
    void reload_puts_a_fresh_table_in_place();
    void installed_rule_data();
    void installed_rule();
    void control_characters_are_left_out_data();
    void control_characters_are_left_out();
    void deep_or_huge_file_is_invalid_data();
    void deep_or_huge_file_is_invalid();

    // The user's own languages folder, own and switched-off shortcuts, extra languages
    void personal_files_data();
    void personal_files();
    void personal_language_as_main_and_extra();
    void settings_changes_apply_at_once();
    void rescan_follows_the_folder();
    void ten_thousand_personal_entries();

    // Buffer
    void matching_data();
    void matching();
    void backspace_never_matches();
    void buffer_survives_language_change();

    // Shipped tables
    void shipped_files();
    void every_entry_reachable_data();
    void every_entry_reachable();
    void ordinary_text_untouched_data();
    void ordinary_text_untouched();
};

void TestTables::load_prints_info_line() {
    Fixture f("Français");
    f.add("fr.json", language_file("Français", Json{{"a", "1"}, {"b", "2"}}));
    StdoutCapture out;
    f.build();
    QCOMPARE(out.lines(), QStringList{"[Info] Langue chargée : Français (2 raccourcis)"});
    QCOMPARE(QString::fromStdString(f.languages->current_language_name()),
             QStringLiteral("Français"));
    QCOMPARE(f.languages->languages_dir, f.env.languages_dir());
}

void TestTables::first_listed_file_with_the_name_wins() {
    Fixture f("Test");
    // Several candidates, so that the listing order and the alphabetical order differ.
    for (char c = 'a'; c <= 'h'; ++c)
        f.add(QStringLiteral("%1.json").arg(QLatin1Char(c)),
              language_file("Test", Json{{"x", std::string(1, c)}}));
    const QStringList order = f.listing();
    f.build();
    const auto table = f.languages->get_replacements();
    QCOMPARE(table->size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(table->front().replacement_utf8) + ".json", order.first());
}

void TestTables::invalid_files_before_the_match_warn_after_it_are_not_opened() {
    Fixture f("Test");
    for (int i = 0; i < 6; ++i)
        f.add(QStringLiteral("bad%1.json").arg(i), i % 2 ? QByteArray() : QByteArray("{\"name\":"));
    f.add("good.json", language_file("Test", Json{{"x", "y"}}));
    f.add("other.json", language_file("Other", Json{{"x", "z"}}));

    QStringList expected;
    for (const QString& name : f.listing()) {
        if (name == "good.json")
            break;
        if (name.startsWith("bad"))
            expected << "[Avertissement] Le fichier " + name +
                            " est vide ou invalide. Il a été ignoré.";
    }
    expected << "[Info] Langue chargée : Test (1 raccourcis)";

    StdoutCapture out;
    f.build();
    QCOMPARE(out.lines(), expected);
    QCOMPARE(f.languages->get_replacements()->front().replacement_utf8, std::string("y"));
}

void TestTables::byte_order_mark_makes_a_file_invalid() {
    Fixture f("Test");
    f.add("bom.json", "\xEF\xBB\xBF" + language_file("Test", Json{{"x", "y"}}));
    StdoutCapture out;
    f.build();
    QCOMPARE(
        out.lines(),
        (QStringList{"[Avertissement] Le fichier bom.json est vide ou invalide. Il a été ignoré.",
                     "[Erreur] Langue Test introuvable."}));
    QVERIFY(f.languages->get_replacements()->empty());
}

void TestTables::name_compared_exactly_data() {
    QTest::addColumn<QString>("sought");
    QTest::newRow("letter case") << "français";
    QTest::newRow("missing diacritic") << "Francais";
    QTest::newRow("trailing blank") << "Français ";
}

void TestTables::name_compared_exactly() {
    QFETCH(QString, sought);
    Fixture f("Français");
    f.add("fr.json", language_file("Français", Json{{"a", "1"}}));
    f.build();
    QCOMPARE(f.languages->get_replacements()->size(), std::size_t(1));

    StdoutCapture out;
    f.languages->set_language(sought.toStdString());
    QCOMPARE(out.lines(), QStringList{"[Erreur] Langue " + sought + " introuvable."});
    QVERIFY(f.languages->get_replacements()->empty());  // the previous table is gone
    QCOMPARE(f.buffer->add_char(U'a').count, 0);
}

void TestTables::only_json_files_in_the_directory_count() {
    Fixture f("Test");
    f.add("t.json.bak", language_file("Test", Json{{"bak", "1"}}));
    f.add("t.txt", language_file("Test", Json{{"txt", "1"}}));
    f.add("sub.json/t.json", language_file("Test", Json{{"sub", "1"}}));
#if !defined(Q_OS_WIN)
    f.add("T.JSON", language_file("Test", Json{{"upper", "1"}}));
#endif
    f.add("z.json", language_file("Test", Json{{"right", "1"}}));
    f.build();
    QCOMPARE(f.languages->get_replacements()->front().shortcut_utf8, std::string("right"));
}

void TestTables::duplicate_shortcut_first_place_last_value() {
    Fixture f("Test");
    f.add("t.json", R"({"name": "Test", "replacements": {"'a": "1", "b": "2", "'a": "3"}})");
    f.build();
    const auto got = entries_of(*f.languages->get_replacements());
    const std::vector<std::pair<std::string, std::string>> expected{{"'a", "3"}, {"b", "2"}};
    QVERIFY(got == expected);

    const auto direct = entries_of(*make_replacement_table({{"x", "1"}, {"y", "2"}, {"x", "3"}}));
    QVERIFY((direct == std::vector<std::pair<std::string, std::string>>{{"x", "3"}, {"y", "2"}}));
}

void TestTables::missing_replacements_gives_empty_table() {
    Fixture f("Test");
    f.add("t.json", R"({"name": "Test"})");
    StdoutCapture out;
    f.build();
    QCOMPARE(out.lines(), QStringList{"[Info] Langue chargée : Test (0 raccourcis)"});
    QVERIFY(f.languages->get_replacements()->empty());
}

void TestTables::reload_puts_a_fresh_table_in_place() {
    Fixture f("Test");
    f.add("t.json", language_file("Test", Json{{"a", "1"}, {"b", "2"}}));
    f.build();
    const ReplacementTablePtr before = f.languages->get_replacements();
    f.add("t.json", language_file("Test", Json{{"c", "3"}}));

    StdoutCapture out;
    f.languages->load_language();
    QCOMPARE(out.lines(), QStringList{"[Info] Langue chargée : Test (1 raccourcis)"});
    const ReplacementTablePtr after = f.languages->get_replacements();
    QVERIFY(after != before);
    // A pass that took the old table still holds it whole.
    QVERIFY((entries_of(*before) ==
             std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));
    QVERIFY((entries_of(*after) == std::vector<std::pair<std::string, std::string>>{{"c", "3"}}));
}

void TestTables::installed_rule_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("installed");
    QTest::newRow("one entry") << true << QByteArray(R"({"replacements": {"a": "b"}})") << true;
    QTest::newRow("any name") << true << QByteArray(R"({"name": "X", "replacements": {"a": "b"}})")
                              << true;
    QTest::newRow("missing") << false << QByteArray() << false;
    QTest::newRow("empty replacements")
        << true << QByteArray(R"({"name": "X", "replacements": {}})") << false;
    QTest::newRow("no replacements") << true << QByteArray(R"({"name": "X"})") << false;
    QTest::newRow("invalid JSON") << true << QByteArray(R"({"replacements": {"a": )") << false;
    QTest::newRow("byte-order mark")
        << true << QByteArray("\xEF\xBB\xBF{\"replacements\": {\"a\": \"b\"}}") << false;
    QTest::newRow("top level array")
        << true << QByteArray(R"([{"replacements": {"a": "b"}}])") << false;
}

void TestTables::installed_rule() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(bool, installed);
    TestEnv env(bare_root());
    if (present)
        env.write_file("src/languages/spanish.json", content);
    StdoutCapture out;
    QCOMPARE(is_language_file_installed(env.languages_dir() + "/spanish.json"), installed);
    QVERIFY(out.lines().isEmpty());
}

// An entry that would press Enter, Backspace, Tab or another control key in the user's text is
// left out with one warning naming the file and the entry (escaped, so the line stays one
// line); the other entries load as usual and nothing of the left-out entry can match.
void TestTables::control_characters_are_left_out_data() {
    QTest::addColumn<QByteArray>("entry");  // one member of "replacements", as JSON
    QTest::addColumn<QString>("shown");     // how the warning shows it
    QTest::addColumn<QString>("typed");     // what would trigger it
    QTest::newRow("line break in the replacement")
        << QByteArray(R"("'n": "\n")") << R"(raccourci "'n" (remplacement "\u000a"))"
        << "'n";
    QTest::newRow("three backspaces")
        << QByteArray(R"("'b": "\b\b\b")") << R"("'b" (remplacement "\u0008\u0008\u0008"))"
        << "'b";
    QTest::newRow("tabulation") << QByteArray(R"("'t": "a\tb")")
                                << R"("'t" (remplacement "a\u0009b"))"
                                << "'t";
    QTest::newRow("escape") << QByteArray(R"("'e": "\u001b[2J")") << R"("\u001b[2J")"
                            << "'e";
    QTest::newRow("NUL") << QByteArray(R"("'z": "\u0000")") << R"("\u0000")"
                         << "'z";
    QTest::newRow("delete") << QByteArray(R"("'d": "\u007f")") << R"("\u007f")"
                            << "'d";
    QTest::newRow("C1 control") << QByteArray(R"("'c": "x\u0085")") << R"("x\u0085")"
                                << "'c";
    QTest::newRow("control in the shortcut")
        << QByteArray(R"("\u0008a": "\u00e1")") << R"(raccourci "\u0008a" (remplacement "á"))"
        << "\ba";
}

void TestTables::control_characters_are_left_out() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    Fixture f("Test");
    f.add("t.json",
          R"({"name": "Test", "replacements": {"'a": "á", )" + entry + R"(, "'o": "ó"}})");
    StdoutCapture out;
    f.build();
    const QStringList printed = out.lines();
    QCOMPARE(printed.size(), 2);
    QVERIFY2(printed[0].startsWith("[Avertissement] Le fichier t.json : "), qPrintable(printed[0]));
    QVERIFY2(printed[0].contains(shown), qPrintable(printed[0]));
    QVERIFY(printed[0].endsWith("contient un caractère de contrôle. Il a été ignoré."));
    QCOMPARE(printed[1], QStringLiteral("[Info] Langue chargée : Test (2 raccourcis)"));
    QVERIFY((entries_of(*f.languages->get_replacements()) ==
             std::vector<std::pair<std::string, std::string>>{{"'a", "á"}, {"'o", "ó"}}));
    for (char32_t c : utf8::decode(typed.toStdString()))
        QVERIFY(!f.buffer->add_char(c).replacement);
}

void TestTables::deep_or_huge_file_is_invalid_data() {
    QTest::addColumn<QByteArray>("content");
    QByteArray deep = R"({"name": "Test", "replacements": {"'a": "b"}, "x": )";
    deep += QByteArray(30000, '[') + QByteArray(30000, ']') + "}";
    QTest::newRow("30,000 levels") << deep;
    QByteArray huge = R"({"name": "Test", "replacements": {"'a": "b"}, "x": ")";
    huge += QByteArray(MAX_LANGUAGE_FILE_BYTES, 'x') + "\"}";
    QTest::newRow("over the size limit") << huge;
}

void TestTables::deep_or_huge_file_is_invalid() {
    QFETCH(QByteArray, content);
    Fixture f("Test");
    f.add("t.json", content);
    StdoutCapture out;
    f.build();
    QCOMPARE(
        out.lines(),
        (QStringList{"[Avertissement] Le fichier t.json est vide ou invalide. Il a été ignoré.",
                     "[Erreur] Langue Test introuvable."}));
    QVERIFY(!is_language_file_installed(f.env.languages_dir() + "/t.json"));
}

// Files of the user's own languages folder: which become languages, and the one line each
// refused file gets. The shipped language "Test" stays whatever the folder holds.
void TestTables::personal_files_data() {
    QTest::addColumn<QStringList>("files");  // name=content pairs
    QTest::addColumn<QStringList>("names");  // the personal languages, in order
    QTest::addColumn<QStringList>("lines");  // %1 stands for the folder
    const auto file = [](const char* name, const QByteArray& content) {
        return QString::fromUtf8(name) + "=" + QString::fromUtf8(content);
    };
    const QString perso = QString::fromUtf8(language_file("Perso", Json{{"=o", "ø"}}));
    QTest::newRow("one language") << QStringList{"klingon.json=" + perso} << QStringList{"Perso"}
                                  << QStringList{};
    QTest::newRow("a shipped language's name")
        << QStringList{file("test.json", language_file("Test", Json{{"=o", "ø"}}))} << QStringList{}
        << QStringList{
               "[Avertissement] Le fichier %1/test.json porte le nom d'une langue "
               "fournie (Test) : il a été refusé, la langue fournie reste en place."};
    QTest::newRow("two files, one name")
        << QStringList{"a.json=" + perso, "b.json=" + perso} << QStringList{"Perso"}
        << QStringList{
               "[Avertissement] Le fichier %1/b.json porte le nom d'une autre de vos "
               "langues (Perso) : il a été refusé."};
    const QString invalid =
        "[Avertissement] Le fichier %1/bad.json est vide ou invalide (ce n'est pas du JSON "
        "valide en UTF-8). Il a été ignoré.";
    QTest::newRow("truncated") << QStringList{"bad.json={\"name\": ", "ok.json=" + perso}
                               << QStringList{"Perso"} << QStringList{invalid};
    QTest::newRow("no name") << QStringList{file("bad.json", R"({"replacements": {"=o": "ø"}})")}
                             << QStringList{}
                             << QStringList{
                                    "[Avertissement] Le fichier %1/bad.json n'a pas de "
                                    "nom de langue utilisable (« name », 40 caractères "
                                    "au plus). Il a été ignoré."};
    QTest::newRow("a control character in the name")
        << QStringList{file("bad.json", R"({"name": "Per\nso", "replacements": {}})")}
        << QStringList{}
        << QStringList{
               "[Avertissement] Le fichier %1/bad.json n'a pas de nom de langue "
               "utilisable (« name », 40 caractères au plus). Il a été ignoré."};
    QTest::newRow("only .json files")
        << QStringList{"perso.txt=" + perso, "perso.json.bak=" + perso} << QStringList{}
        << QStringList{};
}

void TestTables::personal_files() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, names);
    QFETCH(QStringList, lines);
    Fixture f("Test");
    f.add("t.json", language_file("Test", Json{{"'a", "á"}}));
    for (const QString& entry : files) {
        const qsizetype at = entry.indexOf('=');
        f.add_personal(entry.left(at), entry.mid(at + 1).toUtf8());
    }
    StdoutCapture out;
    f.build();
    QStringList expected;
    for (const QString& line : lines)
        expected << line.arg(QDir::toNativeSeparators(f.env.root() + "/languages"));
    expected << "[Info] Langue chargée : Test (1 raccourcis)";
    QCOMPARE(out.lines(), expected);
    QStringList got;
    for (const auto& language : f.languages->personal_languages())
        got << QString::fromStdString(language.name);
    QCOMPARE(got, names);
    QCOMPARE(f.buffer->add_char("'").count, 0);
    QCOMPARE(*f.buffer->add_char("a").replacement, std::string("á"));  // the shipped one
}

// A personal language is loaded with the shipped ones' checks, as the main or an extra one;
// hostile files are refused in one line each and take nothing else down.
void TestTables::personal_language_as_main_and_extra() {
    Fixture f("Perso");
    f.add("t.json", language_file("Test", Json{{"'a", "á"}}));
    f.add_personal("perso.json",
                   R"({"name": "Perso", "replacements": {"=o": "ø", "=n": "\n", "=b": 3}})");
    f.add_personal("deep.json", R"({"name": "Deep", "x": )" + QByteArray(30000, '[') +
                                    QByteArray(30000, ']') + "}");
    f.add_personal("huge.json",
                   R"({"name": "Huge", "x": ")" + QByteArray(MAX_LANGUAGE_FILE_BYTES, 'x') + "\"}");
    f.add_personal("latin1.json",
                   "{\"name\": \"Fran\xE7"
                   "ais\", \"replacements\": {}}");
    const QString folder = QDir::toNativeSeparators(f.env.root() + "/languages");
    QCOMPARE(printed_by([&] { f.build(); }),
             (QStringList{
                 "[Avertissement] Le fichier " + folder +
                     "/deep.json est vide ou invalide (il imbrique des valeurs sur plus de 256 "
                     "niveaux). Il a été ignoré.",
                 "[Avertissement] Le fichier " + folder +
                     "/huge.json est vide ou invalide (il dépasse 4 Mo). Il a été ignoré.",
                 "[Avertissement] Le fichier " + folder +
                     "/latin1.json est vide ou invalide (ce n'est pas du JSON valide en UTF-8). "
                     "Il a été ignoré.",
                 "[Avertissement] Le fichier " + folder +
                     "/perso.json : le raccourci \"=n\" (remplacement \"\\u000a\") contient un "
                     "caractère de contrôle. Il a été ignoré.",
                 "[Avertissement] Le fichier " + folder +
                     "/perso.json : le remplacement du raccourci \"=b\" n'est pas un texte. Il a "
                     "été ignoré.",
                 "[Info] Langue chargée : Perso (1 raccourcis)"}));
    QCOMPARE(f.languages->personal_languages().size(), std::size_t(1));
    QVERIFY(f.languages->personal_languages()[0].installed);
    QVERIFY(!f.buffer->add_char("=").replacement);
    QCOMPARE(f.buffer->add_char("o").replacement.value_or(""), std::string("ø"));

    // The same file as an extra language, the shipped one as the main.
    const QStringList printed = printed_by([&] {
        f.languages->set_language("Test");
        QVERIFY(f.config->set(settings::EXTRA_LANGUAGES, {"Perso", "Absente", "Test"}));
    });
    QCOMPARE(printed.last(2),
             (QStringList{"[Info] Langue supplémentaire chargée : Perso (1 raccourcis)",
                          "[Avertissement] Langue supplémentaire \"Absente\" introuvable : elle "
                          "est ignorée."}));
    QCOMPARE(f.languages->extra_language_names(), std::vector<std::string>{"Perso"});
    const auto tables = f.languages->active_tables();
    QCOMPARE(tables->tables().size(), std::size_t(3));
    QVERIFY(tables->tables()[2].personal);
    QCOMPARE(f.languages->match(U"=o").replacement.value_or(""), std::string("ø"));
    QCOMPARE(f.languages->match(U"'a").replacement.value_or(""), std::string("á"));
}

// The own, switched-off and extra shortcuts follow the settings at once, without a restart;
// what the settings hold is never changed by reading it.
void TestTables::settings_changes_apply_at_once() {
    Fixture f("Test");
    f.add("t.json", language_file("Test", Json{{"'a", "á"}, {"''", "“"}}));
    f.add("u.json", language_file("Other", Json{{"''a", "ã"}, {"^s", "ß"}}));
    printed_by([&] { f.build(); });
    QCOMPARE(f.languages->match(U"=x").count, 0);

    QCOMPARE(
        printed_by([&] {
            QVERIFY(f.config->set(settings::CUSTOM_SHORTCUTS,
                                  settings::TextPairs{{"=x", "×"}, {"x", "bad"}, {"'a", "à"}}));
        }),
        (QStringList{"[Avertissement] Votre raccourci \"x\" est ignoré. Trop "
                     "court : un raccourci compte de 2 à 5 caractères.",
                     "[Info] Raccourcis personnels : 2"}));
    QCOMPARE(f.languages->match(U"=x").replacement.value_or(""), std::string("×"));
    QCOMPARE(f.languages->match(U"'a").replacement.value_or(""), std::string("à"));
    QCOMPARE(f.config->get(settings::CUSTOM_SHORTCUTS).size(), std::size_t(3));  // kept as is

    StdoutCapture out;
    QVERIFY(f.config->set(settings::EXTRA_LANGUAGES, {"Other"}));
    QCOMPARE(f.languages->match(U"^s").replacement.value_or(""), std::string("ß"));
    QCOMPARE(f.languages->match(U"''").replacement.value_or(""), std::string("“"));

    QVERIFY(f.config->set(settings::DISABLED_SHORTCUTS, {"''", "^s"}));
    QCOMPARE(f.languages->match(U"''").count, 0);
    QCOMPARE(f.languages->match(U"^s").count, 0);
    QCOMPARE(f.languages->match(U"''a").replacement.value_or(""), std::string("ã"));
    QCOMPARE(f.languages->match(U"=x").replacement.value_or(""), std::string("×"));

    // A reset empties the map: the defaults (none of them) are back at once.
    f.config->replace_config(Json::object());
    QCOMPARE(f.languages->match(U"=x").count, 0);
    QCOMPARE(f.languages->match(U"''").replacement.value_or(""), std::string("“"));
    QCOMPARE(f.languages->match(U"^s").count, 0);
    QCOMPARE(f.languages->active_tables()->tables().size(), std::size_t(2));
}

// The folder is read again when asked (the languages window asks when it opens): new files
// come, a file in use that changed is loaded again, a removed one goes.
void TestTables::rescan_follows_the_folder() {
    Fixture f("Test");
    f.add("t.json", language_file("Test", Json{{"'a", "á"}}));
    StdoutCapture out;
    f.build();
    QVERIFY(f.languages->personal_languages().empty());
    QVERIFY(!f.languages->rescan_personal());

    f.add_personal("perso.json", language_file("Perso", Json{{"=o", "ø"}}));
    QVERIFY(f.languages->rescan_personal());
    QCOMPARE(f.languages->personal_languages().size(), std::size_t(1));
    QVERIFY(f.config->set(settings::EXTRA_LANGUAGES, {"Perso"}));
    QCOMPARE(f.languages->match(U"=o").replacement.value_or(""), std::string("ø"));

    // Changed: another size, so the change shows whatever the clock's resolution.
    f.add_personal("perso.json", language_file("Perso", Json{{"=o", "ö"}, {"=a", "å"}}));
    QVERIFY(printed_by([&] {
                QVERIFY(f.languages->rescan_personal());
            }).contains("[Info] Langue supplémentaire chargée : Perso (2 raccourcis)"));
    QCOMPARE(f.languages->match(U"=o").replacement.value_or(""), std::string("ö"));
    // Unchanged: not read again, nothing told.
    const QStringList again = printed_by([&] { QVERIFY(!f.languages->rescan_personal()); });
    QVERIFY2(again.isEmpty(), qPrintable(again.join("\n")));

    QVERIFY(QFile::remove(f.env.root() + "/languages/perso.json"));
    const QStringList removed = printed_by([&] { QVERIFY(f.languages->rescan_personal()); });
    QVERIFY(f.languages->personal_languages().empty());
    QCOMPARE(f.languages->match(U"=o").count, 0);
    QVERIFY(removed.contains(
        "[Avertissement] Langue supplémentaire \"Perso\" introuvable : elle est ignorée."));
}

// 10,000 entries in a personal file and 10,000 own shortcuts load and match (their cost is in
// the benchmarks).
void TestTables::ten_thousand_personal_entries() {
    Fixture f("Big");
    f.add("t.json", language_file("Test", Json{{"'a", "á"}}));
    Json big = Json::object();
    Json own = Json::object();
    for (int i = 0; i < 10000; ++i) {
        const std::string key = {'#', char('a' + i / 676 % 26), char('a' + i / 26 % 26),
                                 char('a' + i % 26)};
        big[key] = "b" + std::to_string(i);
        own["=" + key.substr(1)] = "o" + std::to_string(i);
    }
    f.add_personal("big.json", language_file("Big", big));
    f.env.write_file("config.json",
                     QByteArray::fromStdString(Json{{"custom_shortcuts", own}}.dump()));
    StdoutCapture out;
    f.build();
    QCOMPARE(out.lines(), (QStringList{"[Info] Langue chargée : Big (10000 raccourcis)",
                                       "[Info] Raccourcis personnels : 10000"}));
    QCOMPARE(f.languages->match(U"x#zzz").count, 0);  // beyond the 10,000
    QCOMPARE(f.languages->match(U"x#oup").replacement.value_or(""), std::string("b9999"));
    QCOMPARE(f.languages->match(U"=oup").replacement.value_or(""), std::string("o9999"));
}

// Buffer: a table (file order), the characters typed one by one, then the match of the last
// one and the buffer left behind.
void TestTables::matching_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shortcut");  // null: no match
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("buffer");

    const QString none;
    QTest::newRow("example") << QByteArray(R"({"'a": "á"})") << QStringList{"'", "a"} << 2 << "'a"
                             << "á"
                             << "";
    QTest::newRow("no match keeps the buffer")
        << QByteArray(R"({"'a": "á"})") << QStringList{"x", "'", "b"} << 0 << none << none << "x'b";
    QTest::newRow("six characters keep the last five")
        << QByteArray(R"({"zz": "1"})") << QStringList{"a", "b", "c", "d", "e", "f"} << 0 << none
        << none << "bcdef";
    QTest::newRow("five-character shortcut")
        << QByteArray(R"({"bcdef": "5"})") << QStringList{"a", "b", "c", "d", "e", "f"} << 5
        << "bcdef"
        << "5"
        << "";
    QTest::newRow("six-character shortcut never matches")
        << QByteArray(R"({"abcdef": "6"})") << QStringList{"a", "b", "c", "d", "e", "f"} << 0
        << none << none << "bcdef";
    QTest::newRow("first fit, not longest")
        << QByteArray(R"({"a": "1", "'a": "2"})") << QStringList{"'", "a"} << 1 << "a"
        << "1"
        << "";
    QTest::newRow("empty replacement matches")
        << QByteArray(R"({"qu": ""})") << QStringList{"q", "u"} << 2 << "qu"
        << ""
        << "";
    QTest::newRow("empty shortcut wins when reached")
        << QByteArray(R"({"x": "1", "": "E", "y": "2"})") << QStringList{"a", "y"} << 0 << ""
        << "E"
        << "";
    QTest::newRow("emoji is one character")
        << QByteArray(R"({"😀x": "ok"})") << QStringList{"😀", "x"} << 2 << "😀x"
        << "ok"
        << "";
    QTest::newRow("emojis trimmed as characters")
        << QByteArray(R"({"zz": "1"})") << QStringList{"😀", "🇫", "é", "ẞ", "😀", "𝄞"} << 0 << none
        << none << "🇫éẞ😀𝄞";
    QTest::newRow("five emojis shortcut")
        << QByteArray(R"({"😀😀😀😀😀": "5"})") << QStringList{"a", "😀", "😀", "😀", "😀", "😀"} << 5
        << "😀😀😀😀😀"
        << "5"
        << "";
    QTest::newRow("empty text adds nothing")
        << QByteArray(R"({"zz": "1"})") << QStringList{"a", ""} << 0 << none << none << "a";
    QTest::newRow("empty table") << QByteArray("{}")
                                 << QStringList{"a", "b", "c", "d", "e", "f", "g"} << 0 << none
                                 << none << "cdefg";
}

void TestTables::matching() {
    QFETCH(QByteArray, table);
    QFETCH(QStringList, typed);
    QFETCH(int, count);
    QFETCH(QString, shortcut);
    QFETCH(QString, replacement);
    QFETCH(QString, buffer);

    Fixture f("Test");
    f.add("t.json", "{\"name\": \"Test\", \"replacements\": " + table + "}");
    f.build();
    MatchResult last;
    for (int i = 0; i < typed.size(); ++i) {
        last = f.buffer->add_char(typed[i].toStdString());
        if (i + 1 < typed.size())
            QCOMPARE(last.count, 0);
    }
    QCOMPARE(last.count, count);
    QCOMPARE(last.shortcut.has_value(), !shortcut.isNull());
    QCOMPARE(last.replacement.has_value(), !replacement.isNull());
    if (last.shortcut)
        QCOMPARE(QString::fromStdString(*last.shortcut), shortcut);
    if (last.replacement)
        QCOMPARE(QString::fromStdString(*last.replacement), replacement);
    QCOMPARE(QString::fromStdString(utf8::encode(f.buffer->buffer)), buffer);
}

void TestTables::backspace_never_matches() {
    Fixture f("First");
    f.add("a.json", language_file("First", Json{{"q", "1"}}));
    f.add("b.json", language_file("Second", Json{{"ab", "2"}, {"bz", "3"}}));
    f.build();
    for (char32_t c : U"abx")
        if (c)
            QCOMPARE(f.buffer->add_char(c).count, 0);
    f.languages->set_language("Second");
    f.buffer->remove_last_char();  // the buffer now ends with "ab", yet nothing happens
    QCOMPARE(f.buffer->buffer, std::u32string(U"ab"));
    const MatchResult r = f.buffer->add_char(U'z');  // the next character is matched as usual
    QCOMPARE(r.count, 2);
    QCOMPARE(*r.shortcut, std::string("bz"));

    f.buffer->reset_buffer();
    f.buffer->remove_last_char();
    QVERIFY(f.buffer->buffer.empty());
}

void TestTables::buffer_survives_language_change() {
    Fixture f("First");
    f.add("a.json", language_file("First", Json{{"zz", "1"}}));
    f.add("b.json", language_file("Second", Json{{"xy", "2"}}));
    f.build();
    QCOMPARE(f.buffer->add_char(U'x').count, 0);
    f.languages->set_language("Second");
    const MatchResult r = f.buffer->add_char(U'y');
    QCOMPARE(r.count, 2);
    QCOMPARE(*r.replacement, std::string("2"));
}

void TestTables::shipped_files() {
    TestEnv env(bare_root());
    for (const Shipped& s : SHIPPED) {
        const QString path = TestEnv::source_dir() + "/src/languages/" + s.file;
        QVERIFY2(is_language_file_installed(path), s.file);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json data = Json::parse(file.readAll().toStdString());
        QCOMPARE(data.at("name").get<std::string>(), std::string(s.name));
        for (const auto& [shortcut, replacement] : data.at("replacements").items()) {
            QVERIFY2(replacement.is_string() && !replacement.get<std::string>().empty(),
                     shortcut.c_str());
            QVERIFY2(utf8::length(shortcut) >= 2 && utf8::length(shortcut) <= 5, shortcut.c_str());
        }
    }
}

void TestTables::every_entry_reachable_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    for (const Shipped& s : SHIPPED)
        QTest::newRow(s.file) << QString(s.file) << QString::fromUtf8(s.name);
}

// Each shortcut typed, at the start of a word and inside one, produces exactly its own
// replacement on its last character and nothing before.
void TestTables::every_entry_reachable() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    TestEnv env;
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(config.set("language", name.toStdString()));
    LanguageManager languages(&config);
    ReplacementEngine engine(&languages);
    const ReplacementTablePtr table = languages.get_replacements();
    QVERIFY(!table->empty());

    for (const ReplacementEntry& entry : *table) {
        for (const std::u32string& before : {std::u32string(), std::u32string(U"m")}) {
            engine.reset_buffer();
            for (char32_t c : before)
                QCOMPARE(engine.add_char(c).count, 0);
            for (std::size_t i = 0; i + 1 < entry.shortcut.size(); ++i) {
                const MatchResult early = engine.add_char(entry.shortcut[i]);
                QVERIFY2(!early.shortcut,
                         (entry.shortcut_utf8 + " fires early as " + early.shortcut.value_or(""))
                             .c_str());
            }
            const MatchResult r = engine.add_char(entry.shortcut.back());
            QVERIFY2(
                r.shortcut == entry.shortcut_utf8,
                (entry.shortcut_utf8 + " is shadowed by " + r.shortcut.value_or("(none)")).c_str());
            QCOMPARE(r.count, static_cast<int>(entry.shortcut.size()));
            QCOMPARE(*r.replacement, entry.replacement_utf8);
        }
    }
}

void TestTables::ordinary_text_untouched_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    struct Corpus {
        const char* language;
        const char* label;
        const char* text;
    };
    const Corpus rows[] = {
        {"Espagnol", "Spanish text", SPANISH}, {"Allemand", "German text", GERMAN},
        {"Italien", "Italian text", ITALIAN},  {"Portugais", "Portuguese text", PORTUGUESE},
        {"Français", "French text", FRENCH},
    };
    for (const Corpus& c : rows)
        QTest::newRow(c.label) << QString::fromUtf8(c.language) << QString::fromUtf8(c.text);
    for (const Shipped& s : SHIPPED) {
        QTest::newRow(qPrintable(QStringLiteral("English, %1 active").arg(s.file)))
            << QString::fromUtf8(s.name) << QString::fromUtf8(ENGLISH);
        if (QString::fromUtf8(s.name) == QStringLiteral("Espagnol"))
            continue;
        // Only the Spanish table uses the apostrophe before a vowel; with any other table
        // active, those English forms and every other language's text are left alone too.
        QTest::newRow(qPrintable(QStringLiteral("English apostrophe-vowel, %1 active").arg(s.file)))
            << QString::fromUtf8(s.name) << QString::fromUtf8(ENGLISH_APOSTROPHE_VOWEL);
        for (const Corpus& c : rows)
            if (QString::fromUtf8(c.language) != QString::fromUtf8(s.name))
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 active").arg(c.label, s.file)))
                    << QString::fromUtf8(s.name) << QString::fromUtf8(c.text);
    }
}

void TestTables::ordinary_text_untouched() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    TestEnv env;
    StdoutCapture out;
    ConfigManager config(paths::Mode::Development, env.root());
    QVERIFY(config.set("language", name.toStdString()));
    LanguageManager languages(&config);
    QVERIFY(!languages.get_replacements()->empty());
    ReplacementEngine engine(&languages);
    const std::optional<QString> hit = first_match(engine, text);
    QVERIFY2(!hit, qPrintable(hit.value_or(QString())));
}

QTEST_GUILESS_MAIN(TestTables)
#include "test_tables.moc"
