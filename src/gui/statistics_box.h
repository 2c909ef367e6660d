#pragma once
// The advanced layout's statistics: the replacements typed today ("Mots corrigés aujourd'hui :
// N", each language's share in its tooltip), the total kept, and a bar chart of the last
// CHART_DAYS days drawn in the theme's colours. Follows the store as it counts, and says so
// when counting is switched off.
#include <QDate>
#include <QLabel>
#include <QWidget>
#include <vector>

#include "gui/theme.h"

class ConfigManager;
class StatisticsStore;

// The bars of the last days, oldest on the left, today's in the theme's `success_text` colour.
class StatisticsChart : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsChart(const Palette& colors, QWidget* parent = nullptr);

    // The counts, oldest first, the last one `last`.
    void set_counts(std::vector<qint64> counts, QDate last);
    const std::vector<qint64>& counts() const { return counts_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The day under `x` (an index into counts_), or -1.
    int _bar_at(int x) const;
    QRect _bar_rect(int index, qint64 top) const;

    Palette colors_;
    std::vector<qint64> counts_;
    QDate last_;
};

class StatisticsBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int CHART_DAYS = 14;

    StatisticsBox(StatisticsStore* store, const ConfigManager* config, const Palette& colors,
                  QWidget* parent = nullptr);

    QLabel* today_label = nullptr;
    QLabel* total_label = nullptr;
    QLabel* paused_label = nullptr;  // shown while the setting is off
    StatisticsChart* chart = nullptr;

public slots:
    // Reads the store again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    StatisticsStore* store_;
    const ConfigManager* config_;
};
