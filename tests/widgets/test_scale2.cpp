// The images at a device pixel ratio of 2 (QT_SCALE_FACTOR=2, set by CTest): each is drawn with
// twice the pixels, as sharp as the image file allows, not a 1x picture enlarged.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QtTest>
#include <memory>

#include "core/engine.h"
#include "gui/app_controller.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "platform/scripted_keyboard_hook.h"
#include "test_env.h"

namespace {

// The mean difference per channel (0-255) between two images of one size, alpha included.
double mean_difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) +
                   qAbs(qBlue(p) - qBlue(q)) + qAbs(qAlpha(p) - qAlpha(q));
        }
    return sum / (4.0 * x.width() * x.height());
}

}  // namespace

class TestScale2 : public QObject {
    Q_OBJECT
private slots:
    void images_are_sharp_data();
    void images_are_sharp();
    void cheat_sheet_tile_is_sharp();
};

void TestScale2::images_are_sharp_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("size");  // logical pixels, as the windows show them
    QTest::newRow("book, cheat-sheet tile") << "icons/book.png" << 40;
    QTest::newRow("logo, About") << "logo.png" << 60;
    QTest::newRow("heart, About") << "icons/heart.png" << 24;
    QTest::newRow("star, wizard and update notice") << "icons/star.png" << 24;
    QTest::newRow("keyboard, wizard") << "icons/keyboard.png" << 20;
    QTest::newRow("bulb, cheat sheet") << "icons/bulb.png" << 16;
    QTest::newRow("flag, languages") << "flags/fr.png" << 24;
}

void TestScale2::images_are_sharp() {
    QFETCH(QString, image);
    QFETCH(int, size);
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    TestEnv env;
    std::unique_ptr<QLabel> label(theme::make_image_label(env.assets_dir(), image, size));
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->show();
    QVERIFY(QTest::qWaitForWindowExposed(label.get()));
    const QImage shown = label->grab().toImage();
    QCOMPARE(shown.size(), QSize(2 * size, 2 * size));
    // What the file gives at that many pixels, drawn straight from it.
    const QImage file(theme::asset_path(env.assets_dir(), image));
    QVERIFY(!file.isNull());
    QImage reference(shown.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(label->palette().color(QPalette::Window));
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage fitted =
            file.scaled(reference.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((reference.width() - fitted.width()) / 2,
                          (reference.height() - fitted.height()) / 2, fitted);
    }
    const double difference = mean_difference(shown, reference);
    QVERIFY2(difference < 2.0, qPrintable(QString::number(difference)));
}

void TestScale2::cheat_sheet_tile_is_sharp() {
    TestEnv env;
    env.write_file(QStringLiteral("src/config/default_config.json"),
                   R"({"first_run_done": true, "enabled": false, "ui_mode": "standard"})");
    auto hook = std::make_shared<platform::ScriptedKeyboardHook>();
    OrvaLumeEngine engine(hook);
    AppController app(&engine);
    MainWindow& window = *app.build_main_window();
    // The book on the tile: drawn from twice its pixels.
    const QLabel* book = nullptr;
    for (const QLabel* label : window.btn_help->findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            book = label;
    QVERIFY(book);
    QCOMPARE(book->pixmap().devicePixelRatio(), 2.0);
    QCOMPARE(book->pixmap().size(), QSize(80, 80));
}

QTEST_MAIN(TestScale2)
#include "test_scale2.moc"
