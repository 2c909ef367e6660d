// The windows of the user's own shortcuts, switched-off ones and extra languages, under the
// offscreen platform with the real main window and the scripted keyboard hook: "Mes
// raccourcis" (checks as typed, add, change, remove, export and import, hostile files), the
// cheat sheet's switches and own section, the languages window's extra switches, conflict
// lines and personal languages, and where each is opened from.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/engine.h"
#include "core/own_shortcuts.h"
#include "gui/app_controller.h"
#include "gui/dialog_hooks.h"
#include "gui/help_window.h"
#include "gui/languages_window.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/shortcuts_window.h"
#include "platform/scripted_keyboard_hook.h"
#include "stdout_capture.h"
#include "test_env.h"

using json = nlohmann::ordered_json;

namespace {

// The engine and the main window over a private resource root (the shipped languages), with
// `user` as the user's config.json.
struct Fixture {
    TestEnv env;
    std::shared_ptr<platform::ScriptedKeyboardHook> hook =
        std::make_shared<platform::ScriptedKeyboardHook>();
    std::unique_ptr<OrvaLumeEngine> engine;
    std::unique_ptr<AppController> app;
    QPointer<MainWindow> window;  // the controller's

    explicit Fixture(const json& user = json::object()) {
        json settings{{"first_run_done", true}, {"enabled", false}, {"language", "Espagnol"}};
        for (const auto& [key, value] : user.items())
            settings[key] = value;
        env.write_file(QStringLiteral("config.json"), QByteArray::fromStdString(settings.dump()));
        capture_stdout([&] {
            engine = std::make_unique<OrvaLumeEngine>(hook);
            app = std::make_unique<AppController>(engine.get());
            window = app->build_main_window();
        });
    }
    ~Fixture() {
        capture_stdout([&] {
            app.reset();
            engine.reset();
        });
    }
    ConfigManager& config() { return *engine->config; }
    QByteArray user_bytes() const { return env.read_file(QStringLiteral("config.json")); }
    // What the tables in effect replace `typed` with; empty when nothing.
    std::string replaced(const std::u32string& typed) const {
        return engine->language_manager->match(typed).replacement.value_or("");
    }
};

// Answers every message box with `answer` and records what it said.
struct MessageBoxes {
    struct Shown {
        QString title, text, informative;
    };
    std::vector<Shown> shown;
    int answer = QMessageBox::No;
    MessageBoxes() {
        dialog_hooks::message_box_runner() = [this](QMessageBox& box) {
            shown.push_back({box.windowTitle(), box.text(), box.informativeText()});
            return answer;
        };
    }
    ~MessageBoxes() { dialog_hooks::message_box_runner() = {}; }
};

// Answers the file dialogs of "Exporter…" and "Importer…" with `path`.
struct FileAnswer {
    explicit FileAnswer(const QString& path) {
        ShortcutsWindow::file_chooser() = [path](QWidget*, bool, const QString&) { return path; };
    }
    ~FileAnswer() { ShortcutsWindow::file_chooser() = {}; }
};

QStringList column(const ShortcutsWindow& w, int c) {
    QStringList out;
    for (int row = 0; row < w.table->rowCount(); ++row)
        out << w.table->item(row, c)->text().remove(QChar(0x200C));
    return out;
}

// Typed as keys where QTest can (ASCII), else entered as by an input method.
void type_into(QLineEdit* field, const QString& text) {
    field->clear();
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    if (ascii)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

void type_fields(ShortcutsWindow& w, const QString& shortcut, const QString& replacement) {
    type_into(w.edit_shortcut, shortcut);
    type_into(w.edit_replacement, replacement);
}

QStringList card_texts(const QWidget* root, const char* name) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>(QString::fromLatin1(name)))
        out << l->text().remove(QChar(0x200C));
    return out;
}

// Clicks a check box where a user does: on its box.
void click_box(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls << url; }
};

}  // namespace

class TestOwnShortcutsGui : public QObject {
    Q_OBJECT

private slots:
    void fields_checked_as_typed_data();
    void fields_checked_as_typed();
    void add_change_remove();
    void stored_entries_show_their_checks();
    void export_then_import();
    void hostile_import_data();
    void hostile_import();
    void pauses_while_active();
    void opened_from_settings_and_advanced_layout();
    void cheat_sheet_switches_and_own_section();
    void languages_window_extra_switches();
    void languages_window_personal_languages();
};

// Each row: the settings, what is typed into the two fields, what the check says beside them,
// and whether "Ajouter" can be used.
void TestOwnShortcutsGui::fields_checked_as_typed_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("check");
    QTest::addColumn<bool>("can_add");
    const QByteArray plain = "{}";
    QTest::newRow("nothing typed")
        << plain << ""
        << ""
        << "Tapez un raccourci de 2 à 5 caractères et le texte qui le remplace." << false;
    QTest::newRow("ready") << plain << "=q"
                           << "ꝗ"
                           << "✓ Prêt à être ajouté, sans conflit." << true;
    QTest::newRow("too short") << plain << "q"
                               << "ꝗ"
                               << "✗ Trop court : un raccourci compte de 2 à 5 caractères."
                               << false;
    QTest::newRow("six characters")
        << plain << "abcdef"
        << "x"
        << "✗ Trop long : un raccourci compte de 2 à 5 caractères (OrvaLume retient les 5 "
           "derniers tapés)."
        << false;
    QTest::newRow("no replacement yet") << plain << "=q"
                                        << ""
                                        << "✗ Le remplacement est vide." << false;
    QTest::newRow("33 characters") << plain << "=q" << QString(33, QChar('z'))
                                   << "✗ Le remplacement dépasse 32 caractères." << false;
    QTest::newRow("a space") << plain << "a b"
                             << "x"
                             << "✗ Le raccourci contient une espace : elle termine le mot, il ne "
                                "partirait jamais."
                             << false;
    QTest::newRow("already there")
        << QByteArray(R"({"custom_shortcuts": {"=q": "q"}})") << "=q"
        << "ꝗ"
        << "✗ « =q » est déjà dans vos raccourcis : modifiez-le plutôt." << false;
    QTest::newRow("over a language's shortcut")
        << plain << "'e"
        << "è"
        << "⚠ Conflit : « 'e » empêche « 'e » (Espagnol) : vos raccourcis passent en premier"
        << true;
    QTest::newRow("stopped by an own one")
        << QByteArray(R"({"custom_shortcuts": {"''": "”"}})") << "''a"
        << "ä"
        << "⚠ Conflit : « '' » empêche « ''a » : il part avant la fin de « ''a »" << true;
    QTest::newRow("stops an extra language's shortcuts")
        << QByteArray(R"({"extra_languages": ["Italien"]})") << "''"
        << "”"
        << "⚠ Conflit : « '' » empêche « ''e » (Italien) : il part avant la fin de « ''e » ; "
           "« '' » empêche « ''o » (Italien) : il part avant la fin de « ''o » ; « '' » empêche "
           "« ''E » (Italien) : il part avant la fin de « ''E » ; « '' » empêche « ''O » "
           "(Italien) : il part avant la fin de « ''O »"
        << true;
    QTest::newRow("a switched-off one is no conflict")
        << QByteArray(R"({"disabled_shortcuts": ["'e"]})") << "'e"
        << "è"
        << "✓ Prêt à être ajouté, sans conflit." << true;
}

void TestOwnShortcutsGui::fields_checked_as_typed() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, shortcut);
    QFETCH(QString, replacement);
    QFETCH(QString, check);
    QFETCH(bool, can_add);
    Fixture f(json::parse(settings.toStdString()));
    ShortcutsWindow w(f.window.data(), f.engine.get());
    type_fields(w, shortcut, replacement);
    QCOMPARE(w.check_text(), check);
    QCOMPARE(w.btn_add->isEnabled(), can_add);
    // Enter adds only what the check lets through.
    const std::size_t before = f.config().get(settings::CUSTOM_SHORTCUTS).size();
    QTest::keyClick(w.edit_replacement, Qt::Key_Return);
    QCOMPARE(f.config().get(settings::CUSTOM_SHORTCUTS).size(), before + (can_add ? 1 : 0));
}

// Added with the fields and Enter, changed through "Modifier", removed with Delete: written at
// once, and matched at once.
void TestOwnShortcutsGui::add_change_remove() {
    Fixture f;
    ShortcutsWindow w(f.window.data(), f.engine.get());
    QCOMPARE(w.table->rowCount(), 0);
    QVERIFY(!w.btn_edit->isEnabled() && !w.btn_remove->isEnabled());

    type_fields(w, "=x", "×");
    QTest::keyClick(w.edit_replacement, Qt::Key_Return);
    type_fields(w, "->", "→");
    QTest::mouseClick(w.btn_add, Qt::LeftButton);
    QCOMPARE(column(w, 0), (QStringList{"=x", "->"}));
    QCOMPARE(column(w, 2), (QStringList{"✓", "✓"}));
    QVERIFY(w.edit_shortcut->text().isEmpty() && w.edit_replacement->text().isEmpty());
    QVERIFY(f.user_bytes().contains("\"custom_shortcuts\": {"));
    QVERIFY(f.user_bytes().contains("\"=x\": \"\\u00d7\""));
    QCOMPARE(f.replaced(U"=x"), std::string("×"));
    QCOMPARE(f.replaced(U"->"), std::string("→"));

    // Changed: the selected entry goes into the fields; its shortcut may change too.
    w.table->selectRow(0);
    QTest::mouseClick(w.btn_edit, Qt::LeftButton);
    QCOMPARE(w.editing_row(), 0);
    QCOMPARE(w.edit_caption->text(), QStringLiteral("MODIFIER « =x »"));
    QCOMPARE(w.btn_add->text(), QStringLiteral("Enregistrer"));
    QCOMPARE(w.edit_replacement->text(), QStringLiteral("×"));
    QCOMPARE(w.check_text(), QStringLiteral("✓ Prêt à être enregistré, sans conflit."));
    type_fields(w, "=*", "✕");
    QTest::keyClick(w.edit_replacement, Qt::Key_Return);
    QCOMPARE(w.editing_row(), -1);
    QCOMPARE(w.edit_caption->text(), QStringLiteral("AJOUTER"));
    QVERIFY((f.config().get(settings::CUSTOM_SHORTCUTS) ==
             settings::TextPairs{{"=*", "✕"}, {"->", "→"}}));
    QCOMPARE(f.replaced(U"=x"), std::string());
    QCOMPARE(f.replaced(U"=*"), std::string("✕"));

    // Escape while changing one gives the fields back to adding; the dialog stays.
    w.table->selectRow(1);
    w.edit_selected();
    QTest::keyClick(w.edit_replacement, Qt::Key_Escape);
    QCOMPARE(w.editing_row(), -1);
    QVERIFY(w.edit_shortcut->text().isEmpty());

    // Removed with Delete, on the list.
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.table->setFocus();
    w.table->selectRow(0);
    QTest::keyClick(w.table, Qt::Key_Delete);
    QCOMPARE(column(w, 0), QStringList{"->"});
    QVERIFY((f.config().get(settings::CUSTOM_SHORTCUTS) == settings::TextPairs{{"->", "→"}}));
    QCOMPARE(f.replaced(U"=*"), std::string());
}

// What a hand-edited file holds is shown as it is, each with its check: left out and why, or
// its conflicts with the tables in effect; nothing of it is changed by looking.
void TestOwnShortcutsGui::stored_entries_show_their_checks() {
    Fixture f(json::parse(
        R"({"custom_shortcuts": {"=x": "×", "x": "1", "''": "”", "=n": "a\nb"},
            "extra_languages": ["Portugais"]})"));
    const QByteArray before = f.user_bytes();
    ShortcutsWindow w(f.window.data(), f.engine.get());
    QCOMPARE(column(w, 0), (QStringList{"=x", "x", "''", "=n"}));
    const QStringList checks = column(w, 2);
    QCOMPARE(checks[0], QStringLiteral("✓"));
    QCOMPARE(checks[1],
             QStringLiteral("✗ Ignoré : Trop court : un raccourci compte de 2 à 5 caractères."));
    QCOMPARE(checks[2],
             QStringLiteral("⚠ « '' » empêche « ''a » (Portugais) : il part avant la fin "
                            "de « ''a » (et 9 autres)"));
    QVERIFY(checks[3].startsWith("✗ Ignoré : Le remplacement contient un caractère de contrôle"));
    QCOMPARE(w.table->item(2, 2)->toolTip().split('\n').size(), 10);
    QCOMPARE(f.user_bytes(), before);
    // Switched on elsewhere (the languages window): the checks follow.
    QVERIFY(f.config().set(settings::EXTRA_LANGUAGES, {}));
    QTRY_COMPARE(column(w, 2)[2], QStringLiteral("✓"));
}

// "Exporter…" writes the own and switched-off shortcuts; "Importer…" says what it adds,
// replaces and switches off before it does, and does nothing when told "Annuler".
void TestOwnShortcutsGui::export_then_import() {
    Fixture f(json::parse(
        R"({"custom_shortcuts": {"=x": "×", "=o": "ø"}, "disabled_shortcuts": ["-?"]})"));
    const QString path = f.env.root() + QStringLiteral("/exchange/mine.json");
    QVERIFY(QDir().mkpath(f.env.root() + QStringLiteral("/exchange")));
    ShortcutsWindow w(f.window.data(), f.engine.get());
    {
        FileAnswer answer(path);
        QTest::mouseClick(w.btn_export, Qt::LeftButton);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const json exported = json::parse(file.readAll().toStdString());
    QVERIFY(exported.at("custom_shortcuts") == json::parse(R"({"=x": "×", "=o": "ø"})"));
    QVERIFY(exported.at("disabled_shortcuts") == json::parse(R"(["-?"])"));
    QCOMPARE(w.status_label->text(),
             QStringLiteral("✓ 2 raccourcis et 1 désactivé exportés dans %1.")
                 .arg(QDir::toNativeSeparators(path)));

    // On another computer: other settings.
    f.config().replace_config(json::parse(
        R"({"custom_shortcuts": {"=o": "ö", "=z": "ž"}, "disabled_shortcuts": [], "language": "Espagnol"})"));
    QVERIFY(f.config().save_config());
    const QByteArray before = f.user_bytes();
    MessageBoxes boxes;
    FileAnswer answer(path);
    QTest::mouseClick(w.btn_import, Qt::LeftButton);  // answered "Annuler"
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QCOMPARE(boxes.shown[0].title, QStringLiteral("Importer des raccourcis"));
    QCOMPARE(boxes.shown[0].text,
             QStringLiteral("Ce fichier ajoute 1 raccourci, en remplace 1 et désactive 1 "
                            "raccourci des langues. Importer ?"));
    QCOMPARE(boxes.shown[0].informative,
             QStringLiteral("À ajouter : « =x » → ×\n\nÀ remplacer : « =o » : ö → ø\n\nÀ "
                            "désactiver dans les langues : « -? »"));
    QCOMPARE(f.user_bytes(), before);

    boxes.answer = QMessageBox::Yes;
    QTest::mouseClick(w.btn_import, Qt::LeftButton);
    QVERIFY((f.config().get(settings::CUSTOM_SHORTCUTS) ==
             settings::TextPairs{{"=o", "ø"}, {"=z", "ž"}, {"=x", "×"}}));
    QVERIFY((f.config().get(settings::DISABLED_SHORTCUTS) == std::vector<std::string>{"-?"}));
    QCOMPARE(column(w, 0), (QStringList{"=o", "=z", "=x"}));
    QCOMPARE(f.replaced(U"-?"), std::string());
    QCOMPARE(f.replaced(U"=x"), std::string("×"));

    // The same file again: nothing to do, and said so.
    QTest::mouseClick(w.btn_import, Qt::LeftButton);
    QCOMPARE(boxes.shown.back().text,
             QStringLiteral("Rien à importer : vos raccourcis contiennent déjà tout ce fichier."));
}

// Files that are no exchange file, or a hostile one: a message, the settings as they were.
void TestOwnShortcutsGui::hostile_import_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");  // the message box's informative text begins so
    QTest::newRow("over 4 MB") << QByteArray(R"({"custom_shortcuts": {}, "x": ")") +
                                      QByteArray(own_shortcuts::MAX_FILE_BYTES, 'x') + "\"}"
                               << "Le fichier dépasse 4 Mo";
    QTest::newRow("30,000 levels") << QByteArray(R"({"custom_shortcuts": {}, "x": )") +
                                          QByteArray(30000, '[') + QByteArray(30000, ']') + "}"
                                   << "Le fichier imbrique des valeurs";
    QTest::newRow("not UTF-8") << QByteArray("{\"custom_shortcuts\": {\"=e\": \"\xE9\"}}")
                               << "Le fichier n'est pas du JSON valide";
    QTest::newRow("a language file") << QByteArray(R"({"name": "X", "replacements": {}})")
                                     << "Le fichier ne contient pas de raccourcis OrvaLume";
    QTest::newRow("only control characters")
        << QByteArray(R"({"custom_shortcuts": {"=\u0008": "x", "=n": "\r\n"}})")
        << "Laissés de côté :\n\"=\\u0008\" : Le raccourci contient un caractère de contrôle.";
    QByteArray many = R"({"custom_shortcuts": {)";
    for (int i = 0; i < 10001; ++i)
        many += (i ? ",\"#" : "\"#") + QByteArray(1, char('a' + i / 676 % 26)) +
                QByteArray(1, char('a' + i / 26 % 26)) + QByteArray(1, char('a' + i % 26)) +
                QByteArray::number(i / 17576) + "\": \"n\"";
    many += "}}";
    QTest::newRow("10,001 entries") << many << "À ajouter : « #aaa0 » → n";
    QTest::newRow("missing") << QByteArray() << "Le fichier est introuvable.";
}

void TestOwnShortcutsGui::hostile_import() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    Fixture f(json::parse(R"({"custom_shortcuts": {"=x": "×"}})"));
    QVERIFY(f.config().save_config());
    const QByteArray before = f.user_bytes();
    const QString path = f.env.root() + QStringLiteral("/incoming.json");
    if (!bytes.isEmpty())
        f.env.write_file(QStringLiteral("incoming.json"), bytes);
    ShortcutsWindow w(f.window.data(), f.engine.get());
    MessageBoxes boxes;  // "Annuler" to a question
    FileAnswer answer(path);
    QTest::mouseClick(w.btn_import, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), std::size_t(1));
    QVERIFY2(boxes.shown[0].informative.startsWith(said), qPrintable(boxes.shown[0].informative));
    QCOMPARE(f.user_bytes(), before);
    QCOMPARE(f.replaced(U"=x"), std::string("×"));
    if (QByteArray(QTest::currentDataTag()) == "10,001 entries") {
        QVERIFY(boxes.shown[0].text.startsWith("Ce fichier ajoute 9999 raccourcis"));
        QVERIFY(boxes.shown[0].informative.contains(
            "Au-delà de la limite de 10000 raccourcis : 1 ne sera pas ajouté."));
        QVERIFY(boxes.shown[0].informative.contains(
            "1 raccourci au-delà de la limite de 10000 est ignoré."));
    }
}

// While "Mes raccourcis" is the active window, what is typed is not replaced: a shortcut typed
// into its fields stays as typed.
void TestOwnShortcutsGui::pauses_while_active() {
    Fixture f(json{{"enabled", true}});
    if (!f.engine->listener->is_running())
        capture_stdout([&] { f.engine->start(); });
    {
        ShortcutsWindow w(f.window.data(), f.engine.get());
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(f.engine->listener->is_paused());
        f.hook->press_sequence({"'", "a"});
        QVERIFY(f.hook->wait_idle());
        QVERIFY(f.engine->listener->wait_idle());
        QVERIFY(f.hook->typed_texts().empty());
    }
    QVERIFY(!f.engine->listener->is_paused());
    f.hook->press_sequence({"space", "'", "a"});
    QVERIFY(f.hook->wait_idle());
    QVERIFY(f.engine->listener->wait_idle());
    QCOMPARE(f.hook->typed_texts(), std::vector<std::string>{"á"});
    capture_stdout([&] { f.engine->stop(); });
}

// "Mes raccourcis" opens from the settings dialog (whose button counts them) and from the
// advanced layout's "OPTIONS AVANCÉES" box (whose line sums up what the user made).
void TestOwnShortcutsGui::opened_from_settings_and_advanced_layout() {
    Fixture f(json::parse(R"({"ui_mode": "advanced", "custom_shortcuts": {"=x": "×"},
                              "disabled_shortcuts": ["-?"], "extra_languages": ["Allemand"]})"));
    QStringList opened;
    dialog_hooks::dialog_runner() = [&](QDialog& dialog) {
        opened << dialog.windowTitle();
        if (auto* own = qobject_cast<ShortcutsWindow*>(&dialog)) {
            type_fields(*own, "=o", "ø");
            own->add_or_save();
        }
        return int(QDialog::Accepted);
    };
    QVERIFY(f.window->btn_shortcuts);
    QCOMPARE(f.window->lbl_shortcuts_summary->text(),
             QStringLiteral("1 raccourci à vous · 1 désactivé · en plus : Allemand"));
    QTest::mouseClick(f.window->btn_shortcuts, Qt::LeftButton);
    QCOMPARE(opened, QStringList{"Mes raccourcis"});
    QCOMPARE(f.window->lbl_shortcuts_summary->text(),
             QStringLiteral("2 raccourcis à vous · 1 désactivé · en plus : Allemand"));

    capture_stdout([&] {
        SettingsWindow settings(f.window.data(), f.engine.get());
        QCOMPARE(settings.btn_shortcuts->text(), QStringLiteral("2 raccourcis : gérer la liste…"));
        QCOMPARE(settings.btn_shortcuts->accessibleName(), QStringLiteral("Ouvrir mes raccourcis"));
        QTest::mouseClick(settings.btn_shortcuts, Qt::LeftButton);
        QCOMPARE(settings.btn_shortcuts->text(), QStringLiteral("2 raccourcis : gérer la liste…"));
    });
    dialog_hooks::dialog_runner() = {};
    QCOMPARE(opened, (QStringList{"Mes raccourcis", "Mes raccourcis"}));
    QVERIFY(f.config().get(settings::CUSTOM_SHORTCUTS).size() == 2);
}

// The cheat sheet: every language in effect, a switch per language shortcut that takes effect
// at once (and follows the setting when it changes elsewhere), the own shortcuts in a section
// of their own, and a mark on a shortcut that another stops.
void TestOwnShortcutsGui::cheat_sheet_switches_and_own_section() {
    Fixture f(json::parse(R"({"help_size": "medium", "extra_languages": ["Allemand"],
                              "custom_shortcuts": {"=x": "×", "->": "→"}})"));
    HelpWindow w(f.window.data(), f.engine.get());
    QCOMPARE(w.windowTitle(), QStringLiteral("Rappel des touches - Espagnol + Allemand"));
    QCOMPARE(w.tab_btns.first()->text(), QStringLiteral("Mes raccourcis"));
    QCOMPARE(card_texts(w.stack->widget(0), "card_shortcut"), (QStringList{"=x", "->"}));
    QCOMPARE(w.own_count, 2);
    // Spanish first, German after; "<<" of both once; every language shortcut has a switch.
    QCOMPARE(w.toggles.size(), 20 + 12 - 4);  // ""u, ""U, << and >> are in both
    QVERIFY(w.toggles.contains("^s") && w.toggles.contains("'a"));
    QVERIFY(w.toggles.value("'a")->isChecked());
    QCOMPARE(w.toggles.value("'a")->accessibleName(), QStringLiteral("Activer 'a"));

    click_box(w.toggles.value("'a"));
    QVERIFY((f.config().get(settings::DISABLED_SHORTCUTS) == std::vector<std::string>{"'a"}));
    QCOMPARE(f.replaced(U"'a"), std::string());
    QCOMPARE(w.toggles.value("'a")->parentWidget()->property("shortcut_on").toBool(), false);
    w.toggles.value("'a")->setFocus();
    QTest::keyClick(w.toggles.value("'a"), Qt::Key_Space);  // the keyboard works too
    QVERIFY(f.config().get(settings::DISABLED_SHORTCUTS).empty());
    QCOMPARE(f.replaced(U"'a"), std::string("á"));

    // Switched off elsewhere (an import): the switch follows.
    QVERIFY(f.config().set(settings::DISABLED_SHORTCUTS, {"^s"}));
    QVERIFY(!w.toggles.value("^s")->isChecked());

    // A new own shortcut that stops Spanish 'e: the window is laid out again, with the mark.
    QVERIFY(f.config().set(settings::CUSTOM_SHORTCUTS, settings::TextPairs{{"'e", "è"}}));
    QTRY_COMPARE(w.own_count, 1);
    QFrame* card = w.toggles.value("'e")->parentWidget()->findChild<QLabel*>("card_conflict")
                       ? qobject_cast<QFrame*>(w.toggles.value("'e")->parentWidget())
                       : nullptr;
    QVERIFY(card);
    QVERIFY(!card->findChild<QLabel*>("card_conflict")->isHidden());
    QCOMPARE(card->toolTip(),
             QStringLiteral("⚠ Ne part jamais : « 'e » empêche « 'e » (Espagnol) : "
                            "vos raccourcis passent en premier"));
    QVERIFY(!w.toggles.value("^s")->isChecked());
}

// The languages window: the main language shown as such, a switch for every other installed
// one, the order of the extra ones, and one line per conflict of the shortcuts in effect.
void TestOwnShortcutsGui::languages_window_extra_switches() {
    Fixture f;
    LanguagesWindow w(f.window.data(), f.engine.get());
    QVERIFY(!w.extra_switches.contains("Espagnol"));
    QCOMPARE(w.extra_switches.size(), 4);
    QStringList main_card;
    for (QFrame* card : w.findChildren<QFrame*>("language_card"))
        if (card->property("language").toString() == "Espagnol")
            for (auto* l : card->findChildren<QLabel*>())
                main_card << l->text();
    QVERIFY(main_card.contains("★ Langue principale"));
    QCOMPARE(w.conflicts_shown(), QStringList{});
    QVERIFY(w.findChild<QLabel*>("conflict_none"));

    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    click_box(w.extra_switches.value("Portugais"));
    w.extra_switches.value("Allemand")->setFocus();
    QTest::keyClick(w.extra_switches.value("Allemand"), Qt::Key_Space);
    QVERIFY((f.config().get(settings::EXTRA_LANGUAGES) ==
             std::vector<std::string>{"Portugais", "Allemand"}));
    QCOMPARE(f.replaced(U"~a"), std::string("ã"));
    QCOMPARE(f.replaced(U"^s"), std::string("ß"));
    QTRY_COMPARE(w.conflicts_shown().size(), 10);
    QCOMPARE(w.conflicts_shown().first(),
             QStringLiteral("« '' » (Allemand) empêche « ''a » (Portugais) : il part avant la fin "
                            "de « ''a »"));
    QCOMPARE(w.extra_switches.value("Portugais")->text(), QStringLiteral("En plus (n° 1)"));
    QCOMPARE(w.extra_switches.value("Allemand")->text(), QStringLiteral("En plus (n° 2)"));
    QCOMPARE(w.extra_switches.value("Italien")->text(), QStringLiteral("En plus"));

    click_box(w.extra_switches.value("Allemand"));
    QTRY_COMPARE(w.conflicts_shown(), QStringList{});
    QCOMPARE(f.replaced(U"^s"), std::string());
}

// Personal languages: a card marked as such, a place in the main combo, found again when the
// window becomes active; "Ouvrir le dossier" opens (and makes) the folder beside config.json.
void TestOwnShortcutsGui::languages_window_personal_languages() {
    Fixture f;
    const QString folder = f.env.root() + QStringLiteral("/languages");
    QCOMPARE(f.engine->language_manager->personal_dir, folder);
    QCOMPARE(f.window->lang_combo->count(), 5);
    f.env.write_file(QStringLiteral("languages/klingon.json"),
                     R"({"name": "Klingon", "replacements": {"=q": "ꝗ"}})");
    capture_stdout([&] {
        LanguagesWindow w(f.window.data(), f.engine.get());
        QStringList personal;
        for (QFrame* card : w.findChildren<QFrame*>("language_card"))
            if (card->property("personal").toBool())
                personal << card->property("language").toString();
        QCOMPARE(personal, QStringList{"Klingon"});
        QVERIFY(w.extra_switches.contains("Klingon"));
        QCOMPARE(f.window->lang_combo->count(), 6);
        QCOMPARE(f.window->lang_combo->itemText(5), QStringLiteral("Klingon"));
        QVERIFY(f.window->lang_combo->itemData(5, PERSONAL_LANGUAGE_ROLE).toBool());

        click_box(w.extra_switches.value("Klingon"));
        QCOMPARE(f.replaced(U"=q"), std::string("ꝗ"));

        // As the main language, from the combo.
        f.window->lang_combo->setCurrentIndex(5);
        QCOMPARE(f.engine->language_manager->current_language_name(), std::string("Klingon"));
        QCOMPARE(f.replaced(U"=q"), std::string("ꝗ"));

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "handle");
        QVERIFY(QDir(folder).removeRecursively());
        QTest::mouseClick(w.btn_open_folder, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QVERIFY(QFileInfo(folder).isDir());
    });
}

QTEST_MAIN(TestOwnShortcutsGui)
#include "test_own_shortcuts_gui.moc"
