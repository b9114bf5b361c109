/*
 * Runs the score history check on the shared database and shows its summary and findings. The
 * constructor queues the first run and the button starts later ones, all through runVerify(). The
 * check works on the window's own thread and reports its progress through a callback, which pumps
 * events so that the count is painted.
 */
#include "frmVerify.h"

#include "FormHelpers.h"
#include "ScoreVerify.h"
#include "clsCurrentDb.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

frmVerify::frmVerify(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmVerify"));
    setWindowTitle(tr("数据校验"));
    m_lblSummary = new QLabel(this);
    m_lblSummary->setObjectName(QStringLiteral("lblSummary"));
    m_lblSummary->setWordWrap(true);
    m_txtFindings = new QPlainTextEdit(this);
    m_txtFindings->setObjectName(QStringLiteral("txtFindings"));
    m_txtFindings->setReadOnly(true);
    auto* note = new QLabel(tr("校验查看修改记录链是否完整、每条成绩是否与最新的修改记录一致;"
                               "用本程序的算法重写整条记录链的改动无法发现。"),
                            this);
    note->setWordWrap(true);
    m_cmdVerify = new QPushButton(tr("重新校验"), this);
    m_cmdVerify->setObjectName(QStringLiteral("cmdVerify"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblSummary);
    layout->addWidget(m_txtFindings, 1);
    layout->addWidget(note);
    layout->addWidget(m_cmdVerify, 0, Qt::AlignRight);
    connect(m_cmdVerify, &QPushButton::clicked, this, &frmVerify::runVerify);
    // A zero timer runs the check once control is back in the event loop, so the constructor
    // returns at once and the window need not wait for a long check.
    QTimer::singleShot(0, this, &frmVerify::runVerify);
}

void frmVerify::runVerify() {
    m_cmdVerify->setEnabled(false);
    // Old findings go first, so a check that fails does not leave the previous result beside its
    // message.
    m_txtFindings->clear();
    m_lblSummary->setText(tr("正在校验…"));
    const bool done = RunGuarded([this] {
        // The window keeps painting through a long check; nothing the user does reaches it meanwhile.
        const VerifyResult result = VerifyScoreHistory(CurrentDb(), [this](qint64 read) {
            m_lblSummary->setText(tr("正在校验…已读 %1 行").arg(read));
            // setText() only schedules a repaint, so events must be processed for the count to
            // appear. Timers and posted events also run here, in the middle of the check.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        QStringList lines;
        for (const VerifyFinding& finding : result.findings)
            lines << FindingText(finding);
        m_txtFindings->setPlainText(lines.join(QLatin1Char('\n')));
        m_lblSummary->setText(VerifySummary(result));
    });
    // Without this the label would keep the last progress count, as if the check were still
    // running.
    if (!done)
        m_lblSummary->setText(tr("校验没有完成。"));
    m_cmdVerify->setEnabled(true);
}
