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

class FileLock;

// Where the two programs meet: the chart maker in the program's folder, its picture in the folder
// of the program's files (AppFolder), and beside it the lock file that gives the hand-off to one
// requester at a time, in this and other processes and on other workstations sharing the folder.
QString ChartMakerPath();
QString ChartPicturePath();
QString ChartLockPath();

// The hand-off held by one requester, from writing its request until the picture is read or
// given up. Leaving it deletes the picture, writes isOk = "0" and frees the lock.
class ChartLease {
public:
    explicit ChartLease(std::unique_ptr<FileLock> lock);
    ~ChartLease();
    ChartLease(const ChartLease&) = delete;
    ChartLease& operator=(const ChartLease&) = delete;

private:
    std::unique_ptr<FileLock> m_lock;
    std::string m_folder;
};

struct ChartOutcome {
    QString picturePath; // the picture plotwick left; empty on failure
    QString failure;     // why there is no picture, for the user
    // Keeps the picture for its requester; the last copy to go leaves the hand-off idle.
    std::shared_ptr<ChartLease> lease;
    bool ok() const { return !picturePath.isEmpty(); }
};

class ChartHandOff : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{30000};
    static constexpr std::chrono::milliseconds PollInterval{50};
    // How many time-outs a request waits for the hand-off while another requester holds it.
    static constexpr int QueueTimeouts = 4;

    explicit ChartHandOff(QObject* parent = nullptr);
    explicit ChartHandOff(std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~ChartHandOff() override;

    // Waits for the hand-off (`queued` tells that another requester holds it), then writes
    // isOk = "0", msTemp and msI, starts plotwick and begins to poll. `finished` follows once,
    // before start() returns when the request fails at once. A running request is dropped.
    void start(const QString& msTemp, const QString& msI);
    // Gives up waiting; a running request finishes with the failure "已取消生成图形。". What plotwick
    // still leaves for it is cleared when plotwick answers, and the hand-off is held until then.
    void cancel();
    // The picture has been read: the hand-off is left idle for the next requester.
    void release() { m_outcome.lease.reset(); }
    bool isRunning() const { return m_timer.isActive(); }
    bool isQueued() const { return m_lock != nullptr; }
    const ChartOutcome& outcome() const { return m_outcome; }

    // start() and wait in a local event loop, so the program keeps handling its events.
    ChartOutcome run(const QString& msTemp, const QString& msI);

    // The time-out of hand-offs made without one; tests shorten it. Zero restores the default.
    static void setDefaultTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds defaultTimeout();

signals:
    void queued();
    void finished(const ChartOutcome& outcome);

private:
    void tryToBegin();
    void begin();
    void giveUp();
    void poll();
    void finish(ChartOutcome outcome);

    std::chrono::milliseconds m_timeout;
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_deadline;
    QString m_msTemp;
    QString m_msI;
    std::unique_ptr<FileLock> m_lock;    // while waiting for the hand-off
    std::shared_ptr<ChartLease> m_lease; // while plotwick draws
    std::shared_ptr<ProgramRun> m_maker; // the plotwick of this request
    ChartOutcome m_outcome;
};
