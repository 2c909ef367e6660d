#include "gui/statistics_box.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "config/config.h"
#include "config/statistics.h"

namespace {

constexpr int BAR_WIDTH = 9;
constexpr int BAR_GAP = 4;
constexpr int CHART_HEIGHT = 54;
constexpr int MIN_BAR = 2;  // a day with replacements never draws as nothing

const QLocale& french() {
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}

QString number(qint64 n) { return french().toString(n); }

// "1 mot corrigé", "12 mots corrigés" (French keeps the singular for 0 and 1).
QString words(qint64 n) {
    return n <= 1 ? QStringLiteral("%1 mot corrigé").arg(number(n))
                  : QStringLiteral("%1 mots corrigés").arg(number(n));
}

}  // namespace

StatisticsChart::StatisticsChart(const Palette& colors, QWidget* parent)
    : QWidget(parent), colors_(colors) {
    setFixedSize(sizeHint());
    setAccessibleName(
        QStringLiteral("Mots corrigés des %1 derniers jours").arg(StatisticsBox::CHART_DAYS));
}

QSize StatisticsChart::sizeHint() const {
    const int days = StatisticsBox::CHART_DAYS;
    return {days * BAR_WIDTH + (days - 1) * BAR_GAP, CHART_HEIGHT};
}

void StatisticsChart::set_counts(std::vector<qint64> counts, QDate last) {
    counts_ = std::move(counts);
    last_ = last;
    QStringList days;
    for (std::size_t i = 0; i < counts_.size(); ++i)
        days << QString::number(counts_[i]);
    setAccessibleDescription(days.join(QStringLiteral(", ")));
    update();
}

QRect StatisticsChart::_bar_rect(int index, qint64 top) const {
    const int x = index * (BAR_WIDTH + BAR_GAP);
    const qint64 value = counts_[static_cast<std::size_t>(index)];
    if (value <= 0 || top <= 0)
        return {};
    // In proportion to the busiest day shown; long division in 64 bits, no overflow.
    const int h = std::max<int>(MIN_BAR, static_cast<int>(value * (height() - 1) / top));
    return {x, height() - 1 - h, BAR_WIDTH, h};
}

void StatisticsChart::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qint64 top = counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end());
    const QColor track(colors_.value("bg_hover"));
    const QColor bar(colors_.value("primary"));
    const QColor today(colors_.value("success_text"));  // as the "ACTIVÉ" state
    for (int i = 0; i < static_cast<int>(counts_.size()); ++i) {
        const int x = i * (BAR_WIDTH + BAR_GAP);
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(x, 0, BAR_WIDTH, height() - 1), 2, 2);
        const QRect value = _bar_rect(i, top);
        if (value.isNull())
            continue;
        painter.setBrush(i + 1 == static_cast<int>(counts_.size()) ? today : bar);
        painter.drawRoundedRect(QRectF(value), 2, 2);
    }
    // The base line.
    painter.setPen(QPen(QColor(colors_.value("border")), 1));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

int StatisticsChart::_bar_at(int x) const {
    const int index = x / (BAR_WIDTH + BAR_GAP);
    if (x < 0 || index >= static_cast<int>(counts_.size()))
        return -1;
    return index;
}

bool StatisticsChart::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const int index = _bar_at(help->pos().x());
    if (index < 0) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const QDate day = last_.addDays(index + 1 - static_cast<int>(counts_.size()));
    QToolTip::showText(
        help->globalPos(),
        QStringLiteral("%1 : %2").arg(french().toString(day, QStringLiteral("ddd d MMM")),
                                      words(counts_[static_cast<std::size_t>(index)])),
        this);
    return true;
}

// ---------------------------------------------------------------------------------------------

StatisticsBox::StatisticsBox(StatisticsStore* store, const ConfigManager* config,
                             const Palette& colors, QWidget* parent)
    : QWidget(parent), store_(store), config_(config) {
    const QString look =
        QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_main"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    today_label = new QLabel;
    today_label->setStyleSheet(look);
    texts->addWidget(today_label);
    total_label = new QLabel;
    total_label->setStyleSheet(look);
    texts->addWidget(total_label);
    paused_label = new QLabel(QStringLiteral("Comptage désactivé dans les paramètres"));
    paused_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(colors.value("text_secondary")));
    texts->addWidget(paused_label);
    texts->addStretch();
    row->addLayout(texts);

    auto* chart_column = new QVBoxLayout;
    chart_column->setSpacing(3);
    chart = new StatisticsChart(colors);
    chart_column->addWidget(chart);
    auto* chart_caption = new QLabel(QStringLiteral("%1 derniers jours").arg(CHART_DAYS));
    chart_caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px;").arg(colors.value("text_secondary")));
    chart_column->addWidget(chart_caption, 0, Qt::AlignHCenter);
    chart_column->addStretch();
    row->addLayout(chart_column);
    row->addStretch();

    // From the typing thread (queued) or from this one (clear).
    connect(store_, &StatisticsStore::changed, this, &StatisticsBox::refresh);
    connect(config_, &ConfigManager::changed, this, [this](const std::string& key) {
        if (key == settings::STATISTICS.key)
            refresh();
    });
    refresh();
}

void StatisticsBox::refresh() {
    const QDate today = store_->today();
    today_label->setText(
        QStringLiteral("Mots corrigés aujourd'hui : %1").arg(number(store_->count_on(today))));
    QStringList shares;
    for (const auto& [language, count] : store_->languages_on(today))
        shares << QStringLiteral("%1 : %2").arg(QString::fromStdString(language), number(count));
    today_label->setToolTip(shares.join(QLatin1Char('\n')));
    total_label->setText(QStringLiteral("Total : %1").arg(words(store_->total())));
    paused_label->setVisible(!config_->get(settings::STATISTICS));
    chart->set_counts(store_->last_days(CHART_DAYS, today), today);
}

void StatisticsBox::showEvent(QShowEvent* event) {
    refresh();  // a new day may have begun while it was hidden
    QWidget::showEvent(event);
}
