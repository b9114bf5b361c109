/*
 * Takes one chart request from its start to the picture or the reason of its failure. request
 * starts the hand-off, whose finished signal leads to showOutcome; that fills the labels, gives
 * the hand-off back and emits chartReady. Closing or destroying the window goes through release,
 * where m_released lets only the first call act.
 */
#include "frmChart.h"

#include "FormHelpers.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

frmChart::frmChart(QWidget* parent)
    : QWidget(parent, Qt::Window), m_handOff(new ChartHandOff(this)), m_surface(new QLabel(this)),
      m_reason(new QLabel(this)) {
    setObjectName(QStringLiteral("frmChart"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The query window stays blocked until the viewer is closed.
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("图像报表"));
    setFixedSize(Twips(7980), Twips(5145));
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    m_surface->setObjectName(QStringLiteral("lblChart"));
    m_surface->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_surface->setGeometry(rect());
    m_surface->setText(tr("正在生成图形,请稍候…"));
    m_reason->setObjectName(QStringLiteral("lblReason"));
    m_reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_reason->setWordWrap(true);
    // Leaves two text lines free for the message in m_surface: with a font height of 15 the reason
    // starts at y = 30.
    m_reason->setGeometry(0, fontMetrics().height() * 2, width(), height() - fontMetrics().height() * 2);
    m_reason->hide();

    connect(m_handOff, &ChartHandOff::queued, this,
            [this] { m_surface->setText(tr("另一个图形请求正在进行,正在等待它结束…")); });
    connect(m_handOff, &ChartHandOff::finished, this, &frmChart::showOutcome);
}

frmChart::~frmChart() {
    // m_handOff is a child object, deleted by the base class after this body, so it can still be
    // used here.
    release();
}

void frmChart::request(const QString& msTemp, const QString& msI) {
    m_surface->setPixmap(QPixmap());
    m_surface->setText(tr("正在生成图形,请稍候…"));
    m_reason->hide();
    // Arms release again; left true, closing the window would not cancel the new request.
    m_released = false;
    m_handOff->start(msTemp, msI);
}

void frmChart::showOutcome(const ChartOutcome& outcome) {
    // Read whole into memory: the file goes as soon as it is read.
    const QImage picture = outcome.ok() ? QImage(outcome.picturePath) : QImage();
    if (!picture.isNull()) {
        m_surface->setPixmap(QPixmap::fromImage(picture));
        m_reason->hide();
    } else {
        m_surface->setText(tr("生成失败"));
        m_reason->setText(outcome.ok() ? tr("无法读取图片“%1”。").arg(outcome.picturePath) : outcome.failure);
        m_reason->show();
    }
    // The picture is in memory: the next requester may have the hand-off.
    m_handOff->release();
    // Comes last, so that receivers find the labels set and the hand-off given back.
    emit chartReady(!picture.isNull());
}

void frmChart::closeEvent(QCloseEvent* event) {
    release();
    event->accept();
}

void frmChart::release() {
    if (m_released)
        return;
    m_released = true;
    // A viewer closed while waiting gives up the request; its picture must not outlive it.
    m_handOff->blockSignals(true);
    // With the signals blocked, nothing that cancel reports can reach showOutcome in a closing
    // window.
    m_handOff->cancel();
    m_handOff->blockSignals(false);
    m_handOff->release();
}
