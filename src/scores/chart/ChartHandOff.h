#pragma once
// "Request a chart and wait for it": the keys msTemp and msI go into UserDefault.ini, plotwick is
// started from the program's folder, and isOk is polled until plotwick has finished, it could not
// be started, it has ended without finishing, or the time-out has passed. Qt Core only, so the admin tool uses the same
// code.

#include "IniFile.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

// Where the two programs meet: the chart maker in the program's folder, its picture in the
// folder of the program's files (AppFolder).
QString ChartMakerPath();
QString ChartPicturePath();

// Deletes the picture and writes isOk = "0": the hand-off is idle again.
void ReleaseChart();

struct ChartOutcome {
    QString picturePath; // the picture plotwick left; empty on failure
    QString failure;     // why there is no picture, for the user
    bool ok() const { return !picturePath.isEmpty(); }
};

class ChartHandOff : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{30000};
    static constexpr std::chrono::milliseconds PollInterval{50};

    explicit ChartHandOff(QObject* parent = nullptr);
    explicit ChartHandOff(std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~ChartHandOff() override;

    // Writes isOk = "0", msTemp and msI, starts plotwick and begins to poll. `finished` follows
    // once, before start() returns when plotwick cannot be started. A running request is dropped.
    void start(const QString& msTemp, const QString& msI);
    // Gives up waiting; a running request finishes with the failure "已取消生成图形。". What plotwick
    // still leaves for it is cleared when plotwick answers, unless a newer request has started.
    void cancel();
    bool isRunning() const { return m_timer.isActive(); }
    const ChartOutcome& outcome() const { return m_outcome; }

    // start() and wait in a local event loop, so the program keeps handling its events.
    ChartOutcome run(const QString& msTemp, const QString& msI);

    // The time-out of hand-offs made without one; tests shorten it. Zero restores the default.
    static void setDefaultTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds defaultTimeout();

signals:
    void finished(const ChartOutcome& outcome);

private:
    void poll();
    void finish(ChartOutcome outcome);

    std::chrono::milliseconds m_timeout;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_deadline;
    quint64 m_request = 0;
    std::shared_ptr<ProgramRun> m_maker; // the plotwick of this request
    ChartOutcome m_outcome;
};
