#include "ChartHandOff.h"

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

// Numbers the requests, so that a request given up can tell when a newer one owns the hand-off.
quint64 g_lastRequest = 0;

// A request given up while plotwick may still be drawing: when plotwick answers, its picture and
// flag are cleared, so the hand-off ends idle. A newer request, another program folder or the
// request's own deadline ends the watch.
class GivenUpRequest final : public QObject {
public:
    GivenUpRequest(quint64 request, std::chrono::steady_clock::time_point deadline)
        : m_request(request), m_folder(AppFolder()), m_deadline(deadline) {
        m_timer.setInterval(ChartHandOff::PollInterval);
        connect(&m_timer, &QTimer::timeout, this, &GivenUpRequest::poll);
        m_timer.start();
    }

private:
    void poll() {
        const bool owner = g_lastRequest == m_request && AppFolder() == m_folder;
        if (owner && ReadIniValue("isOk") == "1")
            ReleaseChart();
        else if (owner && std::chrono::steady_clock::now() < m_deadline)
            return;
        m_timer.stop();
        deleteLater();
    }

    quint64 m_request;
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

void ReleaseChart() {
    QFile::remove(ChartPicturePath());
    WriteIniValue("isOk", "0");
}

ChartHandOff::ChartHandOff(QObject* parent) : ChartHandOff(defaultTimeout(), parent) {}

ChartHandOff::ChartHandOff(std::chrono::milliseconds timeout, QObject* parent) : QObject(parent), m_timeout(timeout) {
    m_timer.setInterval(PollInterval);
    connect(&m_timer, &QTimer::timeout, this, &ChartHandOff::poll);
}

ChartHandOff::~ChartHandOff() = default;

void ChartHandOff::start(const QString& msTemp, const QString& msI) {
    m_timer.stop();
    m_outcome = {};
    m_request = ++g_lastRequest;
    // A stale "1" or an old picture must never pass for this request's chart.
    WriteIniValue("isOk", "0");
    QFile::remove(ChartPicturePath());
    WriteIniValue("msTemp", msTemp.toStdString());
    WriteIniValue("msI", msI.toStdString());

    const QString maker = ChartMakerPath();
    if (!QFileInfo::exists(maker)) {
        finish({{}, tr("找不到图形程序“%1”,无法生成图形。").arg(QDir::toNativeSeparators(maker))});
        return;
    }
    m_maker = StartProgram(maker.toStdString());
    if (!m_maker) {
        finish({{}, tr("无法启动图形程序“%1”,无法生成图形。").arg(QDir::toNativeSeparators(maker))});
        return;
    }
    m_deadline = std::chrono::steady_clock::now() + m_timeout;
    m_timer.start();
}

void ChartHandOff::cancel() {
    if (!isRunning())
        return;
    m_timer.stop();
    new GivenUpRequest(m_request, m_deadline);
    finish({{}, tr("已取消生成图形。")});
}

void ChartHandOff::poll() {
    // Seen before the flag is read: a plotwick that wrote "1" and then ended is no failure.
    const bool makerEnded = m_maker && m_maker->hasEnded();
    if (ReadIniValue("isOk") == "1") {
        m_timer.stop();
        const QString picture = ChartPicturePath();
        if (QFileInfo::exists(picture))
            finish({picture, {}});
        else
            finish({{}, tr("图形程序没有生成图片。")});
        return;
    }
    if (makerEnded) {
        m_timer.stop();
        finish({{}, tr("图形程序意外结束(退出状态 %1),没有生成图形。").arg(m_maker->exitStatus())});
        return;
    }
    if (std::chrono::steady_clock::now() >= m_deadline) {
        m_timer.stop();
        const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(m_timeout).count();
        finish({{}, tr("图形程序在 %1 秒内没有完成,已放弃等待。").arg(seconds, 0, 'g', 3)});
    }
}

void ChartHandOff::finish(ChartOutcome outcome) {
    m_outcome = std::move(outcome);
    emit finished(m_outcome);
}

ChartOutcome ChartHandOff::run(const QString& msTemp, const QString& msI) {
    QEventLoop loop;
    const auto connection = connect(this, &ChartHandOff::finished, &loop, &QEventLoop::quit);
    start(msTemp, msI);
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
