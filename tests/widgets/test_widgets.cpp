// Theme palettes, shared looks, shared widgets and the shipped images, under the offscreen
// platform.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <set>
#include <unistd.h>

#include "gui/components.h"
#include "gui/theme.h"
#include "test_env.h"

namespace {

const Palette LIGHT = {
    {"bg_window", "#F4F5F8"},      {"bg_card", "#FFFFFF"},      {"primary", "#6052E0"},
    {"primary_hover", "#4B40C0"},  {"success", "#176E45"},      {"text_main", "#222222"},
    {"text_secondary", "#65657A"}, {"border", "#EAEAEA"},       {"bg_input", "#F8F9FA"},
    {"bg_hover", "#E8E9ED"},       {"primary_text", "#6052E0"}, {"success_text", "#176E45"},
    {"control_border", "#868898"},
};
const Palette DARK = {
    {"bg_window", "#1E1E2E"},      {"bg_card", "#27273A"},      {"primary", "#6052E0"},
    {"primary_hover", "#4B40C0"},  {"success", "#176E45"},      {"text_main", "#FFFFFF"},
    {"text_secondary", "#A0A0B0"}, {"border", "#3A3A4A"},       {"bg_input", "#1E1E2E"},
    {"bg_hover", "#32324A"},       {"primary_text", "#A49CFF"}, {"success_text", "#4CC38A"},
    {"control_border", "#72729A"},
};

QString shipped_assets() { return TestEnv::source_dir() + QStringLiteral("/src/assets"); }

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Everything written to the process's stdout/stderr and every Qt message while alive.
class OutputCapture {
public:
    OutputCapture() {
        std::fflush(stdout);
        std::fflush(stderr);
        file_.open();
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        dup2(file_.handle(), 1);
        dup2(file_.handle(), 2);
        messages_ = &collected_;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                              const QString& msg) { messages_->append(msg); });
    }
    ~OutputCapture() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll()) + collected_.join(QLatin1Char('\n'));
    }

private:
    void restore() {
        if (saved_out_ < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out_, 1);
        dup2(saved_err_, 2);
        close(saved_out_);
        close(saved_err_);
        saved_out_ = saved_err_ = -1;
        qInstallMessageHandler(previous_);
    }
    QTemporaryFile file_;
    int saved_out_ = -1, saved_err_ = -1;
    QStringList collected_;
    QtMessageHandler previous_ = nullptr;
    static inline QStringList* messages_ = nullptr;
};

}  // namespace

class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    // Theme
    void palette_by_name_data();
    void palette_by_name();
    void palette_calls_are_independent();
    void tip_box_colour_data();
    void tip_box_colour();
    void shared_looks_render();
    void image_label_scales_to_fit();
    void asset_paths();

    // ToggleSwitch
    void switch_settles_data();
    void switch_settles();
    void switch_click_anywhere_data();
    void switch_click_anywhere();
    void switch_same_state_no_animation();
    void switch_turns_back_mid_run();

    // Language combo and check box
    void combo_items_and_rows();
    void combo_popup_shows_the_selected_row_data();
    void combo_popup_shows_the_selected_row();
    void flags_name_the_language_files();
    void combo_size_data();
    void combo_size();
    void checkbox_style_replaces();

    // Images
    void missing_images_are_silent_data();
    void missing_images_are_silent();
    void shipped_images_data();
    void shipped_images();
};

// ---------------------------------------------------------------------------------------------
// Theme

void TestWidgets::palette_by_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << QString("dark") << true;
    QTest::newRow("light") << QString("light") << false;
    QTest::newRow("empty") << QString("") << false;
    QTest::newRow("Dark") << QString("Dark") << false;
    QTest::newRow("DARK") << QString("DARK") << false;
    QTest::newRow("dark with blank") << QString("dark ") << false;
    QTest::newRow("other") << QString("solarized") << false;
}

void TestWidgets::palette_by_name() {
    QFETCH(QString, name);
    QFETCH(bool, dark);
    QCOMPARE(Theme::get_colors(name), dark ? DARK : LIGHT);
}

void TestWidgets::palette_calls_are_independent() {
    QCOMPARE(Theme::get_colors(), LIGHT);
    Palette first = Theme::get_colors("dark");
    const Palette second = Theme::get_colors("dark");
    QCOMPARE(first, second);
    first["primary"] = "#000000";
    first.remove("border");
    QCOMPARE(second, DARK);
    QCOMPARE(Theme::get_colors("dark"), DARK);
}

void TestWidgets::tip_box_colour_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("background");
    QTest::newRow("dark") << QString("dark") << QString("rgba(115, 103, 240, 0.1)");
    QTest::newRow("light") << QString("light") << QString("#F0F0FF");
    QTest::newRow("Dark") << QString("Dark") << QString("#F0F0FF");
    QTest::newRow("other") << QString("blue") << QString("#F0F0FF");
}

void TestWidgets::tip_box_colour() {
    QFETCH(QString, name);
    QFETCH(QString, background);
    QCOMPARE(theme::tip_box_background(name), background);

    // The frame's rule must not reach what is inside: a child label that fills its own
    // background keeps its palette colour.
    QWidget host;
    host.setStyleSheet("QWidget { background: #000000; }");
    auto* box = theme::make_tip_box(name, &host);
    QVERIFY(box->styleSheet().contains(background));
    auto* inner = new QLabel("x", box);
    inner->setGeometry(60, 10, 20, 20);
    inner->setStyleSheet("background: #00FF00;");
    box->setGeometry(0, 0, 100, 40);
    host.resize(100, 40);
    const QImage image = host.grab().toImage();
    QCOMPARE(pixel(image, 70, 20), QColor("#00FF00"));
    // Painted on black: the light box is opaque #F0F0FF, the dark one primary at 10 %.
    const QColor inside = pixel(image, 20, 20);
    if (background == "#F0F0FF") {
        QCOMPARE(inside, QColor("#F0F0FF"));
    } else {
        QVERIFY2(qAbs(inside.red() - 115 / 10) <= 2 && qAbs(inside.green() - 103 / 10) <= 2 &&
                     qAbs(inside.blue() - 240 / 10) <= 2,
                 qPrintable(inside.name()));
    }
}

void TestWidgets::shared_looks_render() {
    const Palette colors = Theme::get_colors("dark");

    QDialog dialog;
    dialog.setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    auto* label = new QLabel("Bonjour", &dialog);
    auto* caption = theme::make_section_caption("SECTION", colors, &dialog);
    auto* radio = new QRadioButton("AZERTY", &dialog);
    radio->setStyleSheet(theme::radio_style(colors, 16, 9, 14, true));
    radio->setChecked(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(caption);
    layout->addWidget(radio);
    dialog.resize(200, 120);
    const QImage image = dialog.grab().toImage();

    QCOMPARE(pixel(image, 2, 2), QColor(colors["bg_window"]));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(colors["text_main"]));
    QCOMPARE(label->font().families(), QStringList({"Inter", "Segoe UI"}));
    QCOMPARE(caption->palette().color(QPalette::WindowText), QColor(colors["text_secondary"]));
    QCOMPARE(caption->font().pixelSize(), 11);
    QVERIFY(caption->font().bold());
    QCOMPARE(radio->font().pixelSize(), 14);
    QVERIFY(radio->font().bold());

    // Checked indicator: a primary dot in the middle, a bg_card ring, a primary border.
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect indicator =
        radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QCOMPARE(indicator.size(), QSize(20, 20));  // 16x16 inside a 2 px border
    const QImage radio_image = radio->grab().toImage();
    const QPoint centre = indicator.center();
    QCOMPARE(pixel(radio_image, centre.x(), centre.y()), QColor(colors["primary"]));
    // 2 px border, then 12 px of background: the ring lies 0.6..1 of the radius (6 px) out.
    QCOMPARE(pixel(radio_image, indicator.left() + 3, centre.y()), QColor(colors["bg_card"]));
    QCOMPARE(pixel(radio_image, indicator.left(), centre.y()), QColor(colors["primary"]));

    radio->setChecked(false);
    const QImage off = radio->grab().toImage();
    QCOMPARE(pixel(off, centre.x(), centre.y()), QColor(colors["bg_input"]));
}

void TestWidgets::image_label_scales_to_fit() {
    TestEnv env;
    QImage wide(100, 50, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QVERIFY(wide.save(env.assets_dir() + "/icons/wide.png"));

    std::unique_ptr<QLabel> label(theme::make_image_label(env.assets_dir(), "icons/wide.png", 40));
    QCOMPARE(label->pixmap().size(), QSize(40, 20));
    std::unique_ptr<QLabel> flag(theme::make_image_label(env.assets_dir(), "flags/es.png", 24));
    QCOMPARE(flag->pixmap().size(), QSize(24, 24));
}

void TestWidgets::asset_paths() {
    TestEnv env;
    QCOMPARE(QDir::fromNativeSeparators(theme::assets_dir()), env.assets_dir());
    QCOMPARE(theme::asset_path("/a/assets/", "icons/book.png"),
             QDir::toNativeSeparators("/a/assets/icons/book.png"));
    QCOMPARE(theme::asset_url(QDir::toNativeSeparators("/a/assets"), "flags/es.png"),
             QString("/a/assets/flags/es.png"));
}

// ---------------------------------------------------------------------------------------------
// ToggleSwitch

void TestWidgets::switch_settles_data() {
    QTest::addColumn<QString>("theme_name");
    QTest::addColumn<bool>("checked");
    QTest::newRow("light on") << QString("light") << true;
    QTest::newRow("light off") << QString("light") << false;
    QTest::newRow("dark on") << QString("dark") << true;
    QTest::newRow("dark off") << QString("dark") << false;
}

void TestWidgets::switch_settles() {
    QFETCH(QString, theme_name);
    QFETCH(bool, checked);
    const Palette colors = Theme::get_colors(theme_name);
    ToggleSwitch toggle(colors);
    QCOMPARE(toggle.size(), QSize(65, 32));
    QCOMPARE(toggle.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(toggle.text().isEmpty());
    QCOMPARE(toggle.position(), 4.0);

    toggle.setChecked(true);  // before any show, as the main window does at start
    if (!checked)
        toggle.setChecked(false);
    QTRY_COMPARE_WITH_TIMEOUT(toggle.animation->state(), QAbstractAnimation::Stopped, 2000);
    const double knob = checked ? 37.0 : 4.0;
    QCOMPARE(toggle.position(), knob);
    QCOMPARE(toggle.property("position").toDouble(), knob);

    const QImage image = toggle.grab().toImage();
    const QColor track(checked ? colors["primary"] : colors["control_border"]);
    const int free_x = checked ? 16 : 48;  // middle of the track's free side
    QCOMPARE(pixel(image, free_x, 16), track);
    QCOMPARE(pixel(image, int(knob) + 12, 16), QColor("#FFFFFF"));
    QCOMPARE(pixel(image, int(knob) + 12, 5), QColor("#FFFFFF"));
    QCOMPARE(pixel(image, int(knob) + 12, 2), track);  // above the knob
    QVERIFY(pixel(image, 0, 0) != track);              // capsule corners stay clear
}

void TestWidgets::switch_click_anywhere_data() {
    QTest::addColumn<QPoint>("where");
    QTest::newRow("knob") << QPoint(16, 16);
    QTest::newRow("track right") << QPoint(50, 16);
    QTest::newRow("top left") << QPoint(1, 1);
    QTest::newRow("bottom right") << QPoint(63, 30);
}

void TestWidgets::switch_click_anywhere() {
    QFETCH(QPoint, where);
    ToggleSwitch toggle(LIGHT);
    QSignalSpy toggled(&toggle, &QCheckBox::toggled);
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, where);
    QVERIFY(toggle.isChecked());
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggle.animation->endValue().toDouble(), 37.0);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, where);
    QVERIFY(!toggle.isChecked());
    QCOMPARE(toggle.animation->endValue().toDouble(), 4.0);
}

void TestWidgets::switch_same_state_no_animation() {
    ToggleSwitch toggle(LIGHT);
    toggle.setChecked(false);
    QCOMPARE(toggle.animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(toggle.position(), 4.0);

    toggle.setChecked(true);
    QCOMPARE(toggle.animation->state(), QAbstractAnimation::Running);
    toggle.animation->setCurrentTime(200);  // run to its end
    QCOMPARE(toggle.position(), 37.0);
    QCOMPARE(toggle.animation->state(), QAbstractAnimation::Stopped);
    toggle.setChecked(true);
    QCOMPARE(toggle.animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(toggle.position(), 37.0);
}

void TestWidgets::switch_turns_back_mid_run() {
    ToggleSwitch toggle(LIGHT);
    QCOMPARE(toggle.animation->duration(), 200);
    QCOMPARE(toggle.animation->easingCurve().type(), QEasingCurve::InOutQuad);
    QCOMPARE(toggle.animation->targetObject(), &toggle);
    QCOMPARE(toggle.animation->propertyName(), QByteArray("position"));

    toggle.setChecked(true);
    toggle.animation->setCurrentTime(100);  // half-way in time, half-way in place (InOutQuad)
    QCOMPARE(toggle.position(), 20.5);

    toggle.setChecked(false);  // turns back from 20.5, over a full 200 ms
    QCOMPARE(toggle.animation->state(), QAbstractAnimation::Running);
    QCOMPARE(toggle.animation->currentTime(), 0);
    QCOMPARE(toggle.position(), 20.5);
    toggle.animation->setCurrentTime(100);
    QCOMPARE(toggle.position(), 12.25);
    toggle.animation->setCurrentTime(199);
    QVERIFY(toggle.position() > 4.0);
    toggle.animation->setCurrentTime(200);
    QCOMPARE(toggle.position(), 4.0);
    QCOMPARE(toggle.animation->state(), QAbstractAnimation::Stopped);
}

// ---------------------------------------------------------------------------------------------
// Language combo and check box

void TestWidgets::combo_items_and_rows() {
    TestEnv env;
    const Palette colors = Theme::get_colors("dark");
    QPointer<QObject> delegate_alive;
    {
        std::unique_ptr<QComboBox> combo(create_language_combo(env.assets_dir(), colors));
        QVERIFY(combo->parent() == nullptr);
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
            QVERIFY2(!combo->itemIcon(i).isNull(), qPrintable(combo->itemText(i)));
        }
        QCOMPARE(texts, QStringList({"Espagnol", "Allemand", "Italien", "Portugais", "Français"}));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->currentText(), QString("Espagnol"));
        QCOMPARE(combo->iconSize(), QSize(20, 20));
        QCOMPARE(combo->cursor().shape(), Qt::PointingHandCursor);

        auto* delegate = qobject_cast<ComboItemDelegate*>(combo->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->_row_height, 38);
        QCOMPARE(delegate->parent(), combo.get());
        QCOMPARE(combo->property("_item_delegate_ref").value<QObject*>(), delegate);
        delegate_alive = delegate;

        auto* view = qobject_cast<QListView*>(combo->view());
        QVERIFY(view);
        QCOMPARE(view->spacing(), 2);
        QCOMPARE(view->frameShape(), QFrame::NoFrame);
        QCOMPARE(view->itemDelegate(), delegate);
        QCOMPARE(view->palette().color(QPalette::Base), QColor(colors["bg_card"]));
        QCOMPARE(view->palette().color(QPalette::Text), QColor(colors["text_main"]));

        QWidget* container = view->window();
        QVERIFY(container != view);
        const Qt::WindowFlags flags = container->windowFlags();
        QVERIFY(flags.testFlag(Qt::Popup));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::NoDropShadowWindowHint));
        QVERIFY(!container->testAttribute(Qt::WA_TranslucentBackground));

        combo->show();
        QVERIFY(QTest::qWaitForWindowExposed(combo.get()));
        combo->showPopup();
        QTRY_VERIFY(container->isVisible());
        // 38 px rows whatever the style's 35 px minimum says; the view keeps its 2 px spacing
        // on each side of a row.
        for (int row = 0; row < combo->count(); ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, 0));
            QCOMPARE(rect.height(), 38);
            if (row > 0) {
                const QRect above = view->visualRect(view->model()->index(row - 1, 0));
                QCOMPARE(rect.top() - above.bottom() - 1, 2 * view->spacing());
            }
        }
        // Opaque card colour around the list's rounded corners.
        const QImage popup = container->grab().toImage();
        QCOMPARE(pixel(popup, 0, 0), QColor(colors["bg_card"]));
        QCOMPARE(pixel(popup, popup.width() - 1, popup.height() - 1), QColor(colors["bg_card"]));
        combo->hidePopup();
    }
    QVERIFY(delegate_alive.isNull());  // went with its combo
}

void TestWidgets::combo_popup_shows_the_selected_row_data() {
    QTest::addColumn<QString>("theme_name");
    QTest::newRow("light") << QString("light");
    QTest::newRow("dark") << QString("dark");
}

void TestWidgets::combo_popup_shows_the_selected_row() {
    QFETCH(QString, theme_name);
    TestEnv env;
    const Palette colors = Theme::get_colors(theme_name);
    std::unique_ptr<QComboBox> combo(create_language_combo(env.assets_dir(), colors));
    combo->show();
    QVERIFY(QTest::qWaitForWindowExposed(combo.get()));
    QCursor::setPos(combo->mapToGlobal(QPoint(-200, -200)));  // nothing is under the mouse
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QWidget* container = view->window();
    QTRY_VERIFY(container->isVisible());

    // Down from "Espagnol" with the keyboard, as a user picks without the mouse.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 1);
    const QImage popup = container->grab().toImage();
    auto row_rect = [&](int row) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        return QRect(view->viewport()->mapTo(container, r.topLeft()), r.size());
    };
    // Pixels of a row's background (right of the text, clear of the rounded corners) and the
    // pixels of its text (the row's middle band, left half, where the flag and name are).
    auto background = [&](int row) {
        const QRect r = row_rect(row);
        return pixel(popup, r.right() - 10, r.center().y());
    };
    // How many pixels of the row's text band are within `tolerance` of `wanted`.
    auto text_pixels = [&](int row, const QColor& wanted, int tolerance) {
        const QRect r = row_rect(row);
        int n = 0;
        for (int y = r.top() + 8; y < r.bottom() - 8; ++y)
            for (int x = r.left() + 40; x < r.left() + 110; ++x) {
                const QColor c = pixel(popup, x, y);
                n += qAbs(c.red() - wanted.red()) + qAbs(c.green() - wanted.green()) +
                         qAbs(c.blue() - wanted.blue()) <=
                     tolerance;
            }
        return n;
    };
    const QColor primary(colors["primary"]), card(colors["bg_card"]), text(colors["text_main"]);
    QCOMPARE(background(1), primary);
    QVERIFY2(text_pixels(1, QColor("#FFFFFF"), 30) > 20, "the selected row's text is not white");
    for (int row : {0, 2, 4}) {
        QCOMPARE(background(row), card);
        // The others' text in text_main, nothing in the highlight colour.
        QVERIFY(text_pixels(row, text, 150) > 20);
        QCOMPARE(text_pixels(row, primary, 40), 0);
    }

    // Down again: the highlight follows the selection.
    QTest::keyClick(view, Qt::Key_Down);
    const QImage moved = container->grab().toImage();
    const QRect second = row_rect(2);
    QCOMPARE(pixel(moved, second.right() - 10, second.center().y()), QColor(colors["primary"]));
    const QRect first = row_rect(1);
    QCOMPARE(pixel(moved, first.right() - 10, first.center().y()), QColor(colors["bg_card"]));
    combo->hidePopup();
}

void TestWidgets::flags_name_the_language_files() {
    // The combo's text is stored as `language` and looked up among the files' names, so every
    // display name must be a file's name exactly, accents included.
    QStringList file_names;
    const QDir dir(TestEnv::source_dir() + "/src/languages");
    for (const QString& file : dir.entryList({"*.json"}, QDir::Files)) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        file_names << QJsonDocument::fromJson(f.readAll()).object().value("name").toString();
    }
    QStringList flag_names;
    for (const auto& [name, flag] : LANGUAGE_FLAGS) {
        flag_names << name;
        QVERIFY(QFile::exists(shipped_assets() + "/flags/" + flag));
    }
    file_names.sort();
    flag_names.sort();
    QCOMPARE(flag_names, file_names);
}

void TestWidgets::combo_size_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("min_width");
    QTest::newRow("defaults") << -1 << -1;
    QTest::newRow("simple layout") << 45 << 250;
    QTest::newRow("standard layout") << 38 << 160;
}

void TestWidgets::combo_size() {
    QFETCH(int, height);
    QFETCH(int, min_width);
    TestEnv env;
    const Palette colors = Theme::get_colors("dark");
    std::unique_ptr<QComboBox> combo(
        height < 0 ? create_language_combo(env.assets_dir(), colors)
                   : create_language_combo(env.assets_dir(), colors, height, min_width));
    const int want_height = height < 0 ? 40 : height;
    const int want_width = min_width < 0 ? 160 : min_width;
    combo->adjustSize();
    QCOMPARE(combo->height(), want_height);
    QCOMPARE(combo->minimumHeight(), want_height);
    QCOMPARE(combo->maximumHeight(), want_height);
    QCOMPARE(combo->minimumWidth(), want_width);
    QVERIFY(combo->width() >= want_width);
    const QString sheet = combo->styleSheet();
    QVERIFY(sheet.contains(env.assets_dir() + "/icons/chevron-down.png"));
    QVERIFY(sheet.contains(env.assets_dir() + "/icons/chevron-up.png"));
    QVERIFY(!sheet.contains('\\'));

    // The closed box in the dark theme: bg_input outlined in control_border; under the mouse
    // bg_hover with a primary line.
    combo->show();
    QVERIFY(QTest::qWaitForWindowExposed(combo.get()));
    combo->setAttribute(Qt::WA_UnderMouse, false);
    QImage image = combo->grab().toImage();
    QCOMPARE(pixel(image, 10, want_height / 2), QColor(colors["bg_input"]));
    QCOMPARE(pixel(image, combo->width() / 2, 0), QColor(colors["control_border"]));
    combo->setAttribute(Qt::WA_UnderMouse, true);
    image = combo->grab().toImage();
    QCOMPARE(pixel(image, 10, want_height / 2), QColor(colors["bg_hover"]));
    QCOMPARE(pixel(image, combo->width() / 2, 0), QColor(colors["primary"]));
}

void TestWidgets::checkbox_style_replaces() {
    TestEnv env;
    const Palette colors = Theme::get_colors("light");
    QCheckBox box("Lancer au démarrage");
    box.setStyleSheet("QCheckBox { color: #FF0000; font-size: 30px; }");
    apply_checkbox_style(&box, env.assets_dir(), colors);
    QCOMPARE(box.cursor().shape(), Qt::PointingHandCursor);
    const QString sheet = box.styleSheet();
    QVERIFY(!sheet.contains("#FF0000"));
    QVERIFY(sheet.contains(QString("url(\"%1/icons/check-white.png\")").arg(env.assets_dir())));
    QVERIFY(!sheet.contains('\\'));

    box.setChecked(true);
    box.resize(box.sizeHint());
    QCOMPARE(box.palette().color(QPalette::WindowText), QColor(colors["text_main"]));
    QCOMPARE(box.font().pixelSize(), 13);
    QVERIFY(box.font().bold());

    // The checked indicator: primary fill with the white check drawn inside it.
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator =
        box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    QCOMPARE(indicator.size(), QSize(20, 20));  // 16x16 inside a 2 px border
    const QImage image = box.grab().toImage();
    int white = 0, primary = 0;
    for (int y = indicator.top() + 2; y <= indicator.bottom() - 2; ++y)
        for (int x = indicator.left() + 2; x <= indicator.right() - 2; ++x) {
            const QColor c = pixel(image, x, y);
            if (c.lightness() > 240)
                ++white;
            if (c == QColor(colors["primary"]))
                ++primary;
        }
    QVERIFY2(white > 4, "check image not drawn");
    QVERIFY(primary > 20);
}

// ---------------------------------------------------------------------------------------------
// Images

void TestWidgets::missing_images_are_silent_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("icons") << QString("icons");
    QTest::newRow("flags") << QString("flags");
}

namespace {

struct BuiltImages {
    QString output;  // everything printed while building and painting
    bool flag_icons = false, bulb = false, flag_label = false;
};

// Builds and paints every shared piece that shows an image, with the popup open once.
BuiltImages build_with_images(const QString& assets_dir) {
    const Palette colors = Theme::get_colors("light");
    BuiltImages built;
    OutputCapture capture;
    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* combo = create_language_combo(assets_dir, colors);
        layout->addWidget(combo);
        auto* box = new QCheckBox("x");
        apply_checkbox_style(box, assets_dir, colors);
        box->setChecked(true);
        layout->addWidget(box);
        auto* bulb = theme::make_image_label(assets_dir, "icons/bulb.png", 16);
        auto* flag = theme::make_image_label(assets_dir, "flags/fr.png", 24);
        layout->addWidget(bulb);
        layout->addWidget(flag);
        window.setWindowIcon(QIcon(theme::asset_path(assets_dir, "icons/book.ico")));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        combo->showPopup();
        (void)combo->view()->window()->grab();
        combo->hidePopup();
        (void)window.grab();

        built.flag_icons = combo->count() == 5;
        for (int i = 0; i < combo->count(); ++i)
            built.flag_icons = built.flag_icons && !combo->itemIcon(i).isNull();
        built.bulb = !bulb->pixmap().isNull();
        built.flag_label = !flag->pixmap().isNull();
    }
    built.output = capture.text();
    return built;
}

}  // namespace

void TestWidgets::missing_images_are_silent() {
    QFETCH(QString, folder);
    // What the offscreen platform itself prints on show and popup is the baseline.
    TestEnv complete;
    const BuiltImages baseline = build_with_images(complete.assets_dir());
    QVERIFY(baseline.flag_icons && baseline.bulb && baseline.flag_label);

    TestEnv env;
    QVERIFY(QDir(env.assets_dir() + "/" + folder).removeRecursively());
    const BuiltImages missing = build_with_images(env.assets_dir());
    QCOMPARE(missing.flag_icons, folder != "flags");
    QCOMPARE(missing.flag_label, folder != "flags");
    QCOMPARE(missing.bulb, folder != "icons");
    QCOMPARE(missing.output, baseline.output);
}

void TestWidgets::shipped_images_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("shown");  // largest shown size in px; 0 for a window icon
    QTest::newRow("logo.ico") << QString("logo.ico") << 0;
    QTest::newRow("logo.png") << QString("logo.png") << 60;
    for (const char* name : {"book", "settings", "globe_dark"}) {
        QTest::newRow(qPrintable(QString("icons/%1.ico").arg(name)))
            << QString("icons/%1.ico").arg(name) << 0;
        QTest::newRow(qPrintable(QString("icons/%1.png").arg(name)))
            << QString("icons/%1.png").arg(name) << 40;
    }
    for (const char* name : {"bulb", "pin", "heart", "star", "keyboard", "check-white",
                             "chevron-down", "chevron-up"}) {
        QTest::newRow(qPrintable(QString("icons/%1.png").arg(name)))
            << QString("icons/%1.png").arg(name) << 24;
    }
    for (const char* code : {"es", "de", "it", "pt", "fr"}) {
        QTest::newRow(qPrintable(QString("flags/%1.png").arg(code)))
            << QString("flags/%1.png").arg(code) << 24;
    }
}

void TestWidgets::shipped_images() {
    QFETCH(QString, file);
    QFETCH(int, shown);
    const QString path = shipped_assets() + "/" + file;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QVERIFY(!QIcon(path).isNull());
    if (file.endsWith(".ico")) {
        QImageReader reader(path);
        std::set<int> sizes;
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.width(), image.height());
            QVERIFY(image.hasAlphaChannel());
            sizes.insert(image.width());
        }
        QCOMPARE(sizes, (std::set<int>{16, 32, 48}));
    } else {
        const QImage image(path);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        QVERIFY2(image.width() >= 2 * shown, qPrintable(QString::number(image.width())));
        QVERIFY(image.hasAlphaChannel());
    }
}

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
