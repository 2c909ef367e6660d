#include "gui/licences_window.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "config/paths.h"
#include "gui/focus_ring.h"

namespace {

struct Candidate {
    const char* title;
    std::vector<const char*> paths;  // the first that exists is the document
};

const std::vector<Candidate>& candidates() {
    static const std::vector<Candidate> list = {
        {"OrvaLume", {"LICENSE.txt", "LICENSE", "../doc/orvalume/copyright"}},
        {"Images", {"src/assets/LICENSES.md"}},
        {"Composants tiers", {"THIRD-PARTY-NOTICES.txt"}},
        {"Relier à un autre Qt", {"RELINKING-QT.txt"}},
        {"LGPL 3.0", {"licenses/LGPL-3.0.txt"}},
        {"GPL 3.0", {"licenses/GPL-3.0.txt"}},
    };
    return list;
}

QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Ce texte n'a pas pu être lu : %1")
            .arg(QDir::toNativeSeparators(path));
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\r'));
    return text;
}

}  // namespace

std::vector<LicenceDocument> licence_documents(const QString& root) {
    std::vector<LicenceDocument> found;
    for (const Candidate& candidate : candidates()) {
        for (const char* relative : candidate.paths) {
            const QFileInfo file(QDir(root).filePath(QString::fromUtf8(relative)));
            if (file.isFile()) {
                found.push_back(
                    {QString::fromUtf8(candidate.title), QDir::cleanPath(file.absoluteFilePath())});
                break;
            }
        }
    }
    return found;
}

LicencesWindow::LicencesWindow(QWidget* parent, const Palette& colors_, const QString& root)
    : QDialog(parent),
      documents(licence_documents(root.isEmpty() ? paths::resource_root() : root)),
      colors(colors_) {
    setWindowTitle(QStringLiteral("Licences"));
    setFixedSize(720, 580);
    setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    theme::set_window_icon(this, theme::assets_dir(), QStringLiteral("logo.ico"));
    build_ui();
    show_document(documents.empty() ? -1 : 0);
    focus_ring::install(this, colors);
}

void LicencesWindow::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 25, 30, 20);
    layout->addWidget(theme::make_section_caption(QStringLiteral("LICENCES"), colors));

    const auto has = [this](const char* title) {
        for (const LicenceDocument& document : documents)
            if (document.title == QString::fromUtf8(title))
                return true;
        return false;
    };
    QString intro = QStringLiteral("OrvaLume est un logiciel libre sous licence MIT.");
    if (has("Composants tiers"))
        intro += QStringLiteral(
            " Il contient Qt, utilisé sous la licence LGPL 3.0, et d'autres composants libres, "
            "chacun sous sa propre licence.");
    else if (!documents.empty() && documents.front().path.endsWith(QLatin1String("/copyright")))
        intro += QStringLiteral(
            " Qt et les autres bibliothèques sont ceux de votre système : leurs licences sont "
            "dans /usr/share/doc.");
    if (documents.empty())
        intro += QStringLiteral(" Aucun texte de licence n'a été trouvé dans cette installation.");
    lbl_intro = new QLabel(intro);
    lbl_intro->setWordWrap(true);
    lbl_intro->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_secondary")));
    layout->addWidget(lbl_intro);
    layout->addSpacing(5);

    // One button a document; the one shown has the main look, the others the secondary one.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    const QString chip = QStringLiteral(
                             "QPushButton { background-color: %1; color: %2; font-weight: bold;"
                             " font-size: 12px; padding: 7px 12px; border-radius: 8px;"
                             " border: 1px solid %5; }\n"
                             "QPushButton:hover { background-color: %3; }\n"
                             "QPushButton:checked { background-color: %4; color: white;"
                             " border-color: %4; }")
                             .arg(colors.value("bg_hover"), colors.value("text_main"),
                                  theme::secondary_hover(colors), colors.value("primary"),
                                  colors.value("control_border"));
    for (int i = 0; i < static_cast<int>(documents.size()); ++i) {
        auto* button = new QPushButton(documents[static_cast<size_t>(i)].title);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        button->setStyleSheet(chip);
        group->addButton(button, i);
        row->addWidget(button);
        document_buttons.append(button);
    }
    row->addStretch();
    connect(group, &QButtonGroup::idClicked, this, &LicencesWindow::show_document);
    layout->addLayout(row);

    text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setAccessibleName(QStringLiteral("Texte de la licence"));
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The texts are laid out in columns: a fixed-width face, the first the system has.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"),
                       QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                       fixed.family()});
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(12);
    text->setFont(fixed);
    text->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 8px; }\n")
            .arg(colors.value("bg_input"), colors.value("text_main"), colors.value("border")) +
        theme::scroll_area_style(colors, QStringLiteral("bg_input")));
    text->setVisible(!documents.empty());
    layout->addWidget(text, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btn_close = new QPushButton(QStringLiteral("Fermer"));
    btn_close->setCursor(Qt::PointingHandCursor);
    btn_close->setStyleSheet(theme::main_button_style(colors));
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(btn_close);
    layout->addLayout(bottom);
}

void LicencesWindow::show_document(int index) {
    if (index < 0 || index >= static_cast<int>(documents.size()))
        return;
    current = index;
    document_buttons[index]->setChecked(true);
    text->setPlainText(read_text(documents[static_cast<size_t>(index)].path));
    text->verticalScrollBar()->setValue(0);
}
