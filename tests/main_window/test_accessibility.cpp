// Every window for keyboard and screen-reader users, in both themes (offscreen, scripted hook):
// each control a keyboard reaches has a French accessible name, the focus ring shows around
// each one in turn, Tab follows the visual order, Enter presses the dialog's default button,
// and the palettes' texts read at 4.5:1 on what they are drawn on.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <functional>
#include <memory>

#include "../dialogs/stdout_capture.h"
#include "core/engine.h"
#include "gui/about_window.h"
#include "gui/dialog_hooks.h"
#include "gui/excluded_apps_window.h"
#include "gui/help_window.h"
#include "gui/languages_window.h"
#include "gui/licences_window.h"
#include "gui/main_window.h"
#include "gui/main_window_texts.h"
#include "gui/settings_window.h"
#include "gui/shortcuts_window.h"
#include "gui/theme.h"
#include "gui/update_window.h"
#include "gui/welcome.h"
#include "main_window_fixture.h"

using json = nlohmann::ordered_json;
using main_window_test::Fixture;

namespace {

// One of the program's windows, built over a fixture's main window ("main" is that one).
struct Opened {
    std::unique_ptr<Fixture> fixture;
    std::unique_ptr<QWidget> dialog;       // null for "main"
    std::unique_ptr<QTemporaryDir> files;  // the licence texts of "licences"
    QWidget* window() const { return dialog ? dialog.get() : fixture->window.data(); }
};

Opened open_window(const QString& which, const QString& theme, const QString& mode = "standard") {
    Opened o;
    capture_stdout([&] {
        o.fixture = std::make_unique<Fixture>(
            json{{"theme", theme.toStdString()}, {"ui_mode", mode.toStdString()}});
    });
    Fixture& f = *o.fixture;
    MainWindow* main = f.window.data();
    if (which == QLatin1String("settings"))
        o.dialog = std::make_unique<SettingsWindow>(main, f.engine.get());
    else if (which == QLatin1String("excluded"))
        o.dialog = std::make_unique<ExcludedAppsWindow>(main, f.engine.get(),
                                                        std::vector<std::string>{"xfreerdp"});
    else if (which == QLatin1String("help"))
        o.dialog = std::make_unique<HelpWindow>(main, f.engine.get());
    else if (which == QLatin1String("languages"))
        o.dialog = std::make_unique<LanguagesWindow>(main, f.engine.get());
    else if (which == QLatin1String("shortcuts"))
        o.dialog = std::make_unique<ShortcutsWindow>(main, f.engine.get());
    else if (which == QLatin1String("welcome"))
        o.dialog = std::make_unique<WelcomeWindow>(main, f.engine.get());
    else if (which == QLatin1String("about"))
        o.dialog = std::make_unique<AboutWindow>(main, QStringLiteral("1.2.1"));
    else if (which == QLatin1String("licences")) {
        // A Windows installation's texts.
        o.files = std::make_unique<QTemporaryDir>();
        for (const char* name : {"LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "RELINKING-QT.txt",
                                 "licenses/LGPL-3.0.txt"}) {
            const QString path = o.files->filePath(QString::fromLatin1(name));
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray("Text of ") + name + "\r\n");
        }
        o.dialog =
            std::make_unique<LicencesWindow>(main, Theme::get_colors(theme), o.files->path());
    } else if (which == QLatin1String("update"))
        o.dialog = std::make_unique<UpdateWindow>(main, QStringLiteral("9.9.9"),
                                                  QStringLiteral("https://example.org/get"),
                                                  QStringLiteral("Des corrections."));
    return o;
}

bool show_and_activate(QWidget* window) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The controls Tab goes through, from the one that has the focus when the window opens, in
// order, once round.
QList<QWidget*> tab_chain(QWidget* window) {
    QList<QWidget*> chain;
    QWidget* first = QApplication::focusWidget();
    if (!first)
        return chain;
    chain << first;
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first || now->window() != window)
            break;
        chain << now;
    }
    return chain;
}

// What a screen reader calls a control: its name; for a combo box, whose name on Linux is its
// current text, the label that labels it.
QString accessible_name(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return QString();
#ifndef Q_OS_WIN
    if (qobject_cast<QComboBox*>(w)) {
        const auto labels = iface->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
#endif
    return iface->text(QAccessible::Name);
}

QString describe(QWidget* w) {
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(w->metaObject()->className()), accessible_name(w));
}

QStringList names_of(const QList<QWidget*>& chain) {
    QStringList names;
    for (QWidget* w : chain)
        names << accessible_name(w);
    return names;
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool near(const QColor& a, const QColor& b, int tolerance = 60) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <=
           tolerance;
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls << url; }
};

const QStringList WINDOWS{"main",      "settings", "excluded", "help",     "languages",
                          "shortcuts", "welcome",  "about",    "licences", "update"};

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void controls_have_names_data();
    void controls_have_names();
    void switch_reports_its_state();
    void focus_ring_on_every_control_data();
    void focus_ring_on_every_control();
    void tab_follows_the_visual_order_data();
    void tab_follows_the_visual_order();
    void enter_presses_the_default_button_data();
    void enter_presses_the_default_button();
    void texts_meet_contrast_data();
    void texts_meet_contrast();
    void secondary_buttons_stand_out_data();
    void secondary_buttons_stand_out();
};

void TestAccessibility::controls_have_names_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("mode");
    for (const QString& which : WINDOWS)
        QTest::newRow(qPrintable(which)) << which << "standard";
    QTest::newRow("main, simple") << "main"
                                  << "simple";
    QTest::newRow("main, advanced") << "main"
                                    << "advanced";
}

void TestAccessibility::controls_have_names() {
    QFETCH(QString, which);
    QFETCH(QString, mode);
    Opened o = open_window(which, "light", mode);
    QVERIFY(show_and_activate(o.window()));
    const QList<QWidget*> chain = tab_chain(o.window());
    QVERIFY(!chain.isEmpty());
    for (QWidget* w : chain) {
        const QString name = accessible_name(w);
        QVERIFY2(!name.isEmpty(), qPrintable(describe(w) + QStringLiteral(" has no name")));
        QVERIFY2(name == name.trimmed() && !name.startsWith(QStringLiteral("X ")),
                 qPrintable(describe(w)));
    }
    // The controls without a text of their own say what they are.
    if (which == QLatin1String("main") && mode != QLatin1String("simple")) {
        MainWindow& w = *o.fixture->window;
        QCOMPARE(accessible_name(w.switch_), QStringLiteral("Remplacement des raccourcis"));
        QCOMPARE(accessible_name(w.btn_help), QStringLiteral("Afficher la liste des combinaisons"));
#ifdef Q_OS_WIN
        QCOMPARE(accessible_name(w.lang_combo), QStringLiteral("Langue active"));
#else
        QCOMPARE(accessible_name(w.lang_combo), QStringLiteral("LANGUE ACTIVE"));
#endif
        QVERIFY(!QAccessible::queryAccessibleInterface(w.btn_help)
                     ->text(QAccessible::Description)
                     .isEmpty());
    }
}

void TestAccessibility::switch_reports_its_state() {
    Opened o = open_window("main", "dark");
    MainWindow& w = *o.fixture->window;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w.switch_);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::CheckBox);
    QVERIFY(iface->state().checkable);
    QVERIFY(!iface->state().checked);
    QVERIFY(iface->text(QAccessible::Description).contains(QStringLiteral("Ctrl + Maj + E")));
    capture_stdout([&] { w.do_toggle(); });
    QVERIFY(iface->state().checked);
    // Space on the focused switch turns it off again, as a check box does.
    QVERIFY(show_and_activate(&w));
    w.switch_->setFocus(Qt::TabFocusReason);
    capture_stdout([&] { QTest::keyClick(w.switch_, Qt::Key_Space); });
    QVERIFY(!iface->state().checked);
    QVERIFY(!o.fixture->running());
}

void TestAccessibility::focus_ring_on_every_control_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("theme");
    for (const QString& which : WINDOWS)
        for (const char* theme : {"light", "dark"})
            QTest::newRow(qPrintable(which + QStringLiteral(", ") + QLatin1String(theme)))
                << which << theme;
}

void TestAccessibility::focus_ring_on_every_control() {
    QFETCH(QString, which);
    QFETCH(QString, theme);
    Opened o = open_window(which, theme);
    QWidget* window = o.window();
    QVERIFY(show_and_activate(window));
    const QColor ring(Theme::get_colors(theme).value("primary_text"));
    // Tab once so that the keyboard is in use, then go round.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const QList<QWidget*> chain = tab_chain(window);
    QVERIFY(!chain.isEmpty());
    for (QWidget* focused : chain) {
        QVERIFY(focused->hasFocus() || QTest::qWaitFor([&] { return focused->hasFocus(); }));
        // The controls' neighbourhood as shown, once the focus has moved to this one.
        QWidget* target = QApplication::focusWidget();
        QTest::qWait(1);
        if (target != focused) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            continue;
        }
        const QImage shot = window->grab().toImage();
        const QRect r(focused->mapTo(window, QPoint(0, 0)), focused->size());
        // Just outside the control: its left side, and its top and bottom near the left end (a
        // check box's ring hugs its box and text).
        // The right side too for a control without a text of its own (the switch, a combo).
        QList<QPoint> points{{r.left() - 3, r.center().y()},
                             {r.left() + 12, r.top() - 3},
                             {r.left() + 12, r.bottom() + 3}};
        const auto* button = qobject_cast<QAbstractButton*>(focused);
        if (!button || button->text().isEmpty())
            points << QPoint(r.right() + 3, r.center().y());
        int on_ring = 0, in_window = 0;
        QStringList seen;
        for (const QPoint& p : points) {
            if (!shot.rect().contains(p))
                continue;
            ++in_window;
            const QColor c = shot.pixelColor(p);
            seen << c.name();
            on_ring += near(c, ring) ? 1 : 0;
        }
        QVERIFY2(
            in_window >= 2 && on_ring == in_window,
            qPrintable(describe(focused) + QStringLiteral(": ") + seen.join(QLatin1Char(' '))));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // A click puts the ring away: it is for the keyboard.
    QWidget* last = QApplication::focusWidget();
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(2, 2));
    const QImage after = window->grab().toImage();
    const QRect r(last->mapTo(window, QPoint(0, 0)), last->size());
    QVERIFY(!near(after.pixelColor(r.left() - 3, r.center().y()), ring, 20) ||
            QApplication::focusWidget() != last);
}

void TestAccessibility::tab_follows_the_visual_order_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("main") << "main"
                          << QStringList{"Remplacement des raccourcis",
                                         "LANGUE ACTIVE",
                                         "AZERTY",
                                         "Lancer OrvaLume au démarrage de la session",
                                         "Afficher la liste des combinaisons",
                                         "Paramètres",
                                         "Langues installées",
                                         "Réduire dans la barre système",
                                         "À propos d'OrvaLume, version 1.2.1"};
    QTest::newRow("settings") << "settings"
                              << QStringList{"Lancer au démarrage de la session",
                                             "Réduire dans la barre système",
                                             // a radio group is one stop, entered at
                                             // its first button (arrows move within)
                                             "Simplifiée", "Clair", "Compacte",
                                             "Notification système à l'activation/désactivation",
                                             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                                             "Notifications discrètes pendant la frappe (Mode "
                                             "apprentissage)",
                                             "Retour arrière juste après un remplacement : "
                                             "l'annuler",
                                             "6 applications : gérer la liste…",
                                             "Ouvrir mes raccourcis", "Compter les mots corrigés",
                                             "Effacer les statistiques", "Réinitialiser",
                                             "Enregistrer et fermer"};
    QTest::newRow("excluded") << "excluded"
                              << QStringList{"Applications exclues",
                                             "Nom de l'application à ajouter", "Annuler",
                                             "Valider"};
}

void TestAccessibility::tab_follows_the_visual_order() {
#ifdef Q_OS_WIN
    QSKIP("the expected texts name the Linux session");
#endif
    QFETCH(QString, which);
    QFETCH(QStringList, names);
    Opened o = open_window(which, "light");
    QVERIFY(show_and_activate(o.window()));
    // From the first control on.
    QWidget* window = o.window();
    QWidget* first = window;
    while ((first = first->nextInFocusChain()) != window)
        if ((first->focusPolicy() & Qt::TabFocus) && first->isVisible() && first->isEnabled())
            break;
    first->setFocus(Qt::TabFocusReason);
    QStringList chain = names_of(tab_chain(window));
    // Where the chain starts is the window's business; its order is the user's.
    const int start = chain.indexOf(names.first());
    QVERIFY2(start >= 0, qPrintable(chain.join(QStringLiteral(" | "))));
    chain = chain.mid(start) + chain.mid(0, start);
    QCOMPARE(chain, names);
}

void TestAccessibility::enter_presses_the_default_button_data() {
    QTest::addColumn<QString>("which");
    for (const char* which : {"settings", "excluded", "help", "languages", "welcome", "update"})
        QTest::newRow(which) << which;
}

void TestAccessibility::enter_presses_the_default_button() {
    QFETCH(QString, which);
    UrlCatcher urls;
    for (const char* scheme : {"https", "http"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &urls, "handle");
    struct Restore {
        ~Restore() {
            for (const char* scheme : {"https", "http"})
                QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    } restore;

    Opened o = open_window(which, "light");
    auto* dialog = qobject_cast<QDialog*>(o.window());
    QVERIFY(dialog);
    QVERIFY(show_and_activate(dialog));
    // From the control that has the focus when the window opens (a check box, the list, ...).
    QWidget* start = QApplication::focusWidget();
    QVERIFY(start);
    capture_stdout([&] { QTest::keyClick(start, Qt::Key_Return); });
    QTRY_VERIFY(!dialog->isVisible());
    if (which == QLatin1String("update")) {
        QCOMPARE(urls.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/get"))});
    } else if (which != QLatin1String("help")) {  // the cheat sheet is modeless: it closes
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }
    if (which == QLatin1String("welcome"))
        QVERIFY(o.fixture->engine->config->get(settings::FIRST_RUN_DONE));
    if (which == QLatin1String("settings"))
        QVERIFY(o.fixture->user_file_exists());

    // Escape keeps closing without the default button.
    Opened again = open_window(which, "light");
    auto* second = qobject_cast<QDialog*>(again.window());
    QVERIFY(show_and_activate(second));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!second->isVisible());
    QCOMPARE(second->result(), int(QDialog::Rejected));
    QVERIFY(!again.fixture->user_file_exists());
    QCOMPARE(urls.urls.size(), which == QLatin1String("update") ? 1 : 0);
}

void TestAccessibility::texts_meet_contrast_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("ground");
    for (const char* theme : {"light", "dark"}) {
        const Palette c = Theme::get_colors(QString::fromLatin1(theme));
        auto add = [&](const char* text, const char* ground, const QColor& t, const QColor& g) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1: %2 on %3")
                    .arg(QLatin1String(theme), QLatin1String(text), QLatin1String(ground))))
                << t << g;
        };
        // Texts on the surfaces: labels, captions, links, the state, the badge, the fields.
        for (const char* ink : {"text_main", "text_secondary", "primary_text", "success_text"})
            for (const char* ground : {"bg_window", "bg_card", "bg_input", "bg_hover"})
                add(ink, ground, QColor(c.value(ink)), QColor(c.value(ground)));
        // White on the filled buttons, also under the mouse.
        for (const char* fill : {"primary", "primary_hover", "success"})
            add("white", fill, Qt::white, QColor(c.value(fill)));
        // The tip boxes (primary_text on the box, itself over the window).
        QColor tip(theme::tip_box_background(QString::fromLatin1(theme)).startsWith('#')
                       ? QColor(theme::tip_box_background(QString::fromLatin1(theme)))
                       : QColor(c.value("primary")));
        if (QLatin1String(theme) == QLatin1String("dark")) {
            const QColor under(c.value("bg_window"));
            tip = QColor::fromRgbF(0.1 * tip.redF() + 0.9 * under.redF(),
                                   0.1 * tip.greenF() + 0.9 * under.greenF(),
                                   0.1 * tip.blueF() + 0.9 * under.blueF());
        }
        add("primary_text", "tip box", QColor(c.value("primary_text")), tip);
        // The header's title and subtitle at both ends of its gradient.
        for (const char* end : {main_window_texts::HEADER_FROM, main_window_texts::HEADER_TO}) {
            add("white", end, Qt::white, QColor(QLatin1String(end)));
            add("subtitle", end, QColor(QLatin1String(main_window_texts::HEADER_SUBTITLE)),
                QColor(QLatin1String(end)));
        }
    }
}

void TestAccessibility::texts_meet_contrast() {
    QFETCH(QColor, text);
    QFETCH(QColor, ground);
    const double ratio = contrast(text, ground);
    QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                          .arg(text.name(), ground.name())
                                          .arg(ratio, 0, 'f', 2)));
}

void TestAccessibility::secondary_buttons_stand_out_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QStringList>("buttons");  // their texts
    for (const char* theme : {"light", "dark"}) {
        auto row = [&](const char* which, const QStringList& buttons) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1, %2").arg(QLatin1String(which), QLatin1String(theme))))
                << which << theme << buttons;
        };
        row("settings", {"Réinitialiser", "6 applications : gérer la liste…"});
        row("excluded", {"Annuler", "Retirer", "Ajouter"});
        row("update", {"Plus tard"});
        row("help", {" Toujours visible"});
        row("about", {"Licences"});
        row("licences", {"Composants tiers"});
    }
}

void TestAccessibility::secondary_buttons_stand_out() {
    QFETCH(QString, which);
    QFETCH(QString, theme);
    QFETCH(QStringList, buttons);
    Opened o = open_window(which, theme);
    QWidget* window = o.window();
    QVERIFY(show_and_activate(window));
    const QImage shot = window->grab().toImage();
    const QColor ground(Theme::get_colors(theme).value("bg_window"));
    for (const QString& text : buttons) {
        QPushButton* button = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == text)
                button = b;
        QVERIFY2(button, qPrintable(text));
        const QRect r(button->mapTo(window, QPoint(0, 0)), button->size());
        // Its edge shows against the window (3:1, what a control's outline needs); inside, an
        // enabled button has a surface of its own and a disabled one none.
        // (the strongest pixel along its left side, where the corners have ended)
        QColor edge = ground;
        for (int y = r.top() + 8; y <= r.bottom() - 8; ++y)
            if (contrast(shot.pixelColor(r.left(), y), ground) > contrast(edge, ground))
                edge = shot.pixelColor(r.left(), y);
        const QColor inside = shot.pixelColor(r.left() + 4, r.top() + 4);
        QVERIFY2(
            contrast(edge, ground) >= 3.0,
            qPrintable(QStringLiteral("%1: edge %2 on %3").arg(text, edge.name(), ground.name())));
        if (button->isEnabled())
            QVERIFY2(!near(inside, ground, 12), qPrintable(text + QStringLiteral(": no surface")));
        else
            QVERIFY2(near(inside, ground, 6),
                     qPrintable(text + QStringLiteral(": disabled, yet filled ") + inside.name()));
    }
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
