/*
 * Takes a chart request through a queue, a drawing phase and an outcome. start() takes the file
 * lock or polls for it; begin() turns the lock into a ChartLease, writes the request and starts
 * plotwick; poll() then watches isOk, the program's end and the deadline, and finish() reports.
 * One timer drives both waits, and m_lock being set marks the first. The timer needs an event
 * loop, which run() supplies for callers that want to wait.
 */
#include "ChartHandOff.h"

#include "FileLock.h"
#include "IniFile.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

namespace {

std::chrono::milliseconds& defaultTimeoutValue() {
    static std::chrono::milliseconds value = ChartHandOff::DefaultTimeout;
    return value;
}

QString appFolder() {
    return QString::fromStdString(AppFolder());
}

QString seconds(std::chrono::milliseconds duration) {
    // Three significant digits without trailing zeros: 120000 ms gives "120" and 1500 ms gives
    // "1.5".
    return QString::number(std::chrono::duration_cast<std::chrono::duration<double>>(duration).count(), 'g', 3);
}

// A request given up while plotwick may still be drawing keeps the hand-off until plotwick
// answers, so that what plotwick leaves never reaches the next requester; the request's own
// deadline or another program folder ends the watch.
class GivenUpRequest final : public QObject {
public:
    // It has no parent, so it outlives the ChartHandOff that made it; poll() deletes it.
    GivenUpRequest(std::shared_ptr<ChartLease> lease, std::chrono::steady_clock::time_point deadline)
        : m_lease(std::move(lease)), m_folder(AppFolder()), m_deadline(deadline) {
        m_timer.setInterval(ChartHandOff::PollInterval);
        connect(&m_timer, &QTimer::timeout, this, &GivenUpRequest::poll);
        m_timer.start();
    }

private:
    void poll() {
        if (AppFolder() == m_folder && ReadIniValue("isOk") != "1" && std::chrono::steady_clock::now() < m_deadline)
            return;
        m_timer.stop();
        m_lease.reset();
        deleteLater();
    }

    std::shared_ptr<ChartLease> m_lease;
    std::string m_folder;
    std::chrono::steady_clock::time_point m_deadline;
    QTimer m_timer;
};

} // namespace

QString ChartMakerPath() {
    return QString::fromStdString(ProgramFolder()) + QStringLiteral("plotwick");
}

QString ChartPicturePath() {
    return appFolder() + QStringLiteral("MyChart.gif");
}

QString ChartLockPath() {
    return appFolder() + QStringLiteral("MyChart.lock");
}

// The folder is noted now because AppFolder() may name another one by the time the lease goes.
ChartLease::ChartLease(std::unique_ptr<FileLock> lock) : m_lock(std::move(lock)), m_folder(AppFolder()) {}

ChartLease::~ChartLease() {
    // The lock is a member and goes only after this body, so the next requester cannot get in
    // before the picture and the flag are cleared.
    QFile::remove(QString::fromStdString(m_folder) + QStringLiteral("MyChart.gif"));
    if (AppFolder() == m_folder)
        WriteIniValue("isOk", "0");
}

ChartHandOff::ChartHandOff(QObject* parent) : ChartHandOff(defaultTimeout(), parent) {}

ChartHandOff::ChartHandOff(std::chrono::milliseconds timeout, QObject* parent) : QObject(parent), m_timeout(timeout) {
    m_timer.setInterval(PollInterval);
    connect(&m_timer, &QTimer::timeout, this, &ChartHandOff::poll);
}

ChartHandOff::~ChartHandOff() {
    giveUp();
}

void ChartHandOff::start(const QString& msTemp, const QString& msI) {
    m_timer.stop();
    m_lease.reset();
    m_outcome = {};
    m_msTemp = msTemp;
    m_msI = msI;
    m_lock = std::make_unique<FileLock>(ChartLockPath().toStdString());
    // With the default of 30 s, a queued request waits up to 4 × 30 = 120 s.
    m_deadline = std::chrono::steady_clock::now() + QueueTimeouts * m_timeout;
    tryToBegin();
    // A lock object still here with the timer at rest means Busy; begin() and both failures have
    // let go of it.
    if (m_lock && !isRunning()) {
        m_timer.start();
        emit queued();
    }
}

void ChartHandOff::tryToBegin() {
    switch (m_lock->tryLock()) {
    case FileLock::State::Held:
        begin();
        return;
    case FileLock::State::Busy:
        if (std::chrono::steady_clock::now() < m_deadline)
            return;
        m_lock.reset();
        finish({{}, tr("另一个图形请求在 %1 秒内没有结束,已放弃等待。").arg(seconds(QueueTimeouts * m_timeout)), {}});
        return;
    case FileLock::State::Unavailable:
        m_lock.reset();
        finish({{}, tr("无法使用锁文件“%1”,无法生成图形。").arg(QDir::toNativeSeparators(ChartLockPath())), {}});
        return;
    }
}

void ChartHandOff::begin() {
    m_timer.stop();
    m_lease = std::make_shared<ChartLease>(std::move(m_lock));
    m_lock.reset();
    // A stale "1" or an old picture must never pass for this request's chart.
    QFile::remove(ChartPicturePath());
    // The chain stops at the first write that fails, so plotwick is not started on half a request.
    if (!WriteIniValue("isOk", "0") || !WriteIniValue("msTemp", m_msTemp.toStdString()) ||
        !WriteIniValue("msI", m_msI.toStdString())) {
        finish({{},
                tr("不能写入设置文件“%1UserDefault.ini”,无法生成图形。").arg(QDir::toNativeSeparators(appFolder())),
                {}});
        return;
    }

    const QString maker = ChartMakerPath();
    if (!QFileInfo::exists(maker)) {
        finish({{}, tr("找不到图形程序“%1”,无法生成图形。").arg(QDir::toNativeSeparators(maker)), {}});
        return;
    }
    m_maker = StartProgram(maker.toStdString());
    if (!m_maker) {
        finish({{}, tr("无法启动图形程序“%1”,无法生成图形。").arg(QDir::toNativeSeparators(maker)), {}});
        return;
    }
    // Drawing gets a full time-out of its own, however long the queue took.
    m_deadline = std::chrono::steady_clock::now() + m_timeout;
    m_timer.start();
}

void ChartHandOff::cancel() {
    if (!isRunning())
        return;
    // Moves the lease away before finish() resets it, so the hand-off is not freed while plotwick
    // may still be drawing.
    giveUp();
    finish({{}, tr("已取消生成图形。"), {}});
}

void ChartHandOff::giveUp() {
    m_timer.stop();
    m_lock.reset();
    // m_lease is set only between begin() and finish(), so a queued or finished request needs no
    // watcher.
    if (m_lease)
        new GivenUpRequest(std::move(m_lease), m_deadline);
}

void ChartHandOff::poll() {
    if (m_lock) {
        tryToBegin();
        return;
    }
    // Seen before the flag is read: a plotwick that wrote "1" and then ended is no failure.
    const bool makerEnded = m_maker && m_maker->hasEnded();
    if (ReadIniValue("isOk") == "1") {
        m_timer.stop();
        const QString picture = ChartPicturePath();
        // The outcome takes its share of the lease before finish() drops m_lease, so the picture
        // survives.
        if (QFileInfo::exists(picture))
            finish({picture, {}, m_lease});
        else
            finish({{}, tr("图形程序没有生成图片。"), {}});
        return;
    }
    if (makerEnded) {
        m_timer.stop();
        finish({{}, tr("图形程序意外结束(退出状态 %1),没有生成图形。").arg(m_maker->exitStatus()), {}});
        return;
    }
    if (std::chrono::steady_clock::now() >= m_deadline) {
        m_timer.stop();
        finish({{}, tr("图形程序在 %1 秒内没有完成,已放弃等待。").arg(seconds(m_timeout)), {}});
    }
}

void ChartHandOff::finish(ChartOutcome outcome) {
    m_timer.stop();
    // After a failure in begin() or poll() this is the last share, so the picture is deleted and
    // the lock freed before `finished` is emitted.
    m_lease.reset();
    m_outcome = std::move(outcome);
    emit finished(m_outcome);
}

ChartOutcome ChartHandOff::run(const QString& msTemp, const QString& msI) {
    QEventLoop loop;
    const auto connection = connect(this, &ChartHandOff::finished, &loop, &QEventLoop::quit);
    start(msTemp, msI);
    // A request that fails at once has emitted `finished` already, and exec() would then wait for
    // a quit that never comes.
    if (isRunning())
        loop.exec();
    disconnect(connection);
    return m_outcome;
}

void ChartHandOff::setDefaultTimeout(std::chrono::milliseconds timeout) {
    defaultTimeoutValue() = timeout.count() > 0 ? timeout : DefaultTimeout;
}

std::chrono::milliseconds ChartHandOff::defaultTimeout() {
    return defaultTimeoutValue();
}
