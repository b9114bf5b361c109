#pragma once
// The chart viewer "图像报表": a window of its own that waits for plotwick while the program stays
// responsive, then shows MyChart.gif at its own size from the top left, or "生成失败". Once the
// picture is read (or given up, when it closes) the picture is deleted and isOk = "0".

#include "ChartHandOff.h"

#include <QWidget>

class QLabel;

class frmChart : public QWidget {
    Q_OBJECT
public:
    explicit frmChart(QWidget* parent = nullptr);
    ~frmChart() override;

    // Hands the request to plotwick; the viewer shows the outcome once it is there.
    void request(const QString& msTemp, const QString& msI);
    bool isWaiting() const { return m_handOff->isRunning(); }
    const ChartOutcome& outcome() const { return m_handOff->outcome(); }

signals:
    void chartReady(bool shown);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showOutcome(const ChartOutcome& outcome);
    void release();

    ChartHandOff* m_handOff;
    QLabel* m_surface;
    QLabel* m_reason;
    bool m_released = false;
};
