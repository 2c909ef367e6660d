// The About window's "Licences": which texts each kind of installation shows, and the window
// that shows them, under the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/about_window.h"
#include "gui/dialog_hooks.h"
#include "gui/licences_window.h"
#include "test_env.h"

namespace {

// The files of one kind of installation, below a temporary folder; `root` is its resource root.
struct Installation {
    QTemporaryDir dir;
    QString root;

    Installation(const QString& root_below, const QStringList& files) {
        root = QDir::cleanPath(dir.path() + QLatin1Char('/') + root_below);
        QDir().mkpath(root);
        for (const QString& relative : files) {
            const QString path = QDir::cleanPath(root + QLatin1Char('/') + relative);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(("Text of " + relative + "\r\nsecond line\r\n").toUtf8());
        }
    }
};

const QStringList WINDOWS_FILES{
    "LICENSE.txt",      "src/assets/LICENSES.md", "THIRD-PARTY-NOTICES.txt",
    "RELINKING-QT.txt", "licenses/LGPL-3.0.txt",  "licenses/GPL-3.0.txt"};

QStringList titles(const std::vector<LicenceDocument>& documents) {
    QStringList out;
    for (const LicenceDocument& document : documents)
        out << document.title;
    return out;
}

}  // namespace

class TestLicencesWindow : public QObject {
    Q_OBJECT
private slots:
    void documents_of_each_installation_data();
    void documents_of_each_installation();
    void shows_one_text_at_a_time();
    void without_texts_says_so();
    void about_window_opens_it();
};

void TestLicencesWindow::documents_of_each_installation_data() {
    QTest::addColumn<QString>("root_below");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected_titles");
    QTest::addColumn<QString>("first_file");
    QTest::addColumn<QString>("intro_part");

    QTest::newRow("Windows installation")
        << "Program Files/OrvaLume" << WINDOWS_FILES
        << QStringList{"OrvaLume", "Images", "Composants tiers", "Relier à un autre Qt",
                       "LGPL 3.0", "GPL 3.0"}
        << "LICENSE.txt"
        << "Qt, utilisé sous la licence LGPL 3.0";
    // Debian's package: the data in /usr/share/orvalume, the copyright file beside it in doc.
    QTest::newRow("Linux package")
        << "usr/share/orvalume"
        << QStringList{"../doc/orvalume/copyright", "src/languages/french.json"}
        << QStringList{"OrvaLume"} << "../doc/orvalume/copyright"
        << "/usr/share/doc";
    QTest::newRow("development build")
        << "checkout" << QStringList{"LICENSE", "src/assets/LICENSES.md", "README.md"}
        << QStringList{"OrvaLume", "Images"} << "LICENSE"
        << "licence MIT.";
    // A Windows installation that lacks some texts shows the others.
    QTest::newRow("partial") << "OrvaLume" << QStringList{"LICENSE", "licenses/GPL-3.0.txt"}
                             << QStringList{"OrvaLume", "GPL 3.0"} << "LICENSE"
                             << "licence MIT.";
}

void TestLicencesWindow::documents_of_each_installation() {
    QFETCH(QString, root_below);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected_titles);
    QFETCH(QString, first_file);
    QFETCH(QString, intro_part);
    Installation installation(root_below, files);

    const auto documents = licence_documents(installation.root);
    QCOMPARE(titles(documents), expected_titles);
    QCOMPARE(documents.front().path,
             QDir::cleanPath(installation.root + QLatin1Char('/') + first_file));

    LicencesWindow window(nullptr, Theme::get_colors(), installation.root);
    QVERIFY2(window.lbl_intro->text().contains(intro_part), qPrintable(window.lbl_intro->text()));
    QCOMPARE(window.document_buttons.size(), expected_titles.size());
    QCOMPARE(window.text->toPlainText(), "Text of " + first_file + "\nsecond line\n");
}

void TestLicencesWindow::shows_one_text_at_a_time() {
    TestEnv env;
    Installation installation("OrvaLume", WINDOWS_FILES);
    LicencesWindow window(nullptr, Theme::get_colors(QStringLiteral("dark")), installation.root);
    QCOMPARE(window.windowTitle(), QStringLiteral("Licences"));
    window.show();
    QVERIFY(window.document_buttons[0]->isChecked());

    QTest::mouseClick(window.document_buttons[2], Qt::LeftButton);  // "Composants tiers"
    QCOMPARE(window.current, 2);
    QVERIFY(window.document_buttons[2]->isChecked());
    QVERIFY(!window.document_buttons[0]->isChecked());
    QCOMPARE(window.text->toPlainText(),
             QStringLiteral("Text of THIRD-PARTY-NOTICES.txt\nsecond line\n"));
    QVERIFY(window.text->isReadOnly());
    // The dialogs' look of the dark theme: its window colour, the shown text's button primary.
    const Palette dark = Theme::get_colors(QStringLiteral("dark"));
    QVERIFY(window.styleSheet().contains(dark["bg_window"]));
    QVERIFY(window.document_buttons[2]->styleSheet().contains(dark["primary"]));

    QTest::mouseClick(window.btn_close, Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

void TestLicencesWindow::without_texts_says_so() {
    Installation installation("empty", {});
    LicencesWindow window(nullptr, Theme::get_colors(), installation.root);
    QVERIFY(window.documents.empty());
    QVERIFY(window.document_buttons.isEmpty());
    QVERIFY(window.lbl_intro->text().contains(QStringLiteral("Aucun texte de licence")));
    QVERIFY(!window.text->isVisibleTo(&window));
}

void TestLicencesWindow::about_window_opens_it() {
    TestEnv env;  // the resource root: the source tree's assets, and LICENSE written here
    env.write_file(QStringLiteral("LICENSE"), "MIT License\n");
    AboutWindow about(nullptr, QStringLiteral("1.2.1"));
    QStringList opened;
    dialog_hooks::dialog_runner() = [&opened](QDialog& dialog) {
        auto* licences = qobject_cast<LicencesWindow*>(&dialog);
        if (licences)
            opened << titles(licences->documents).join(QLatin1Char(','))
                   << licences->text->toPlainText();
        return int(QDialog::Accepted);
    };
    about.show();
    QCOMPARE(about.btn_licences->text(), QStringLiteral("Licences"));
    QTest::mouseClick(about.btn_licences, Qt::LeftButton);
    dialog_hooks::dialog_runner() = {};
    QCOMPARE(opened, (QStringList{"OrvaLume,Images", "MIT License\n"}));
}

QTEST_MAIN(TestLicencesWindow)
#include "test_licences_window.moc"
