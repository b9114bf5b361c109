#include "frmLogin.h"

#include "FormHelpers.h"
#include "IniFile.h"
#include "LoginFailures.h"
#include "PasswordHash.h"
#include "Session.h"
#include "UsrText.h"
#include "clsCurrentDb.h"
#include "mdiFrm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

QPixmap keyPicture(const QSize& size) {
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const QColor gold(212, 160, 23);
    const QColor edge(120, 85, 10);
    painter.setPen(QPen(edge, 1.2));
    painter.setBrush(gold);
    // Bow at the top, shaft downwards, two bits to the right.
    const QRectF bow(w * 0.18, h * 0.04, w * 0.64, w * 0.64);
    QPainterPath key;
    key.addEllipse(bow);
    key.addRect(QRectF(w * 0.42, bow.bottom() - 2, w * 0.16, h * 0.92 - bow.bottom() + 2));
    key.addRect(QRectF(w * 0.58, h * 0.70, w * 0.20, h * 0.07));
    key.addRect(QRectF(w * 0.58, h * 0.82, w * 0.14, h * 0.07));
    key = key.simplified();
    QPainterPath hole;
    hole.addEllipse(bow.center(), bow.width() * 0.2, bow.width() * 0.2);
    painter.drawPath(key.subtracted(hole));
    return picture;
}

} // namespace

frmLogin::frmLogin(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmLogin"));
    // A fixed border and a caption without any of its buttons: the window closes through its own.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(tr("用户登陆"));
    setFixedSize(Twips(4125), Twips(1275));

    m_imgKey = new QLabel(this);
    m_imgKey->setObjectName(QStringLiteral("imgKey"));
    m_imgKey->setGeometry(TwipsRect(120, 120, 600, 705));
    m_imgKey->setPixmap(keyPicture(m_imgKey->size()));

    PlaceLabel(this, "lblUser(0)", tr("用户名:"), 960, 180);
    PlaceLabel(this, "lblUser(1)", tr("密码:"), 960, 540);

    m_TxtUser = new UsrText(this);
    m_TxtUser->setObjectName(QStringLiteral("TxtUser"));
    m_TxtUser->setGeometry(TwipsRect(1680, 120, 2295, 300));
    m_TxtUser->setText(QString::fromStdString(ReadIniValue("UserName", "admin")));

    m_txtPws = new QLineEdit(this);
    m_txtPws->setObjectName(QStringLiteral("txtPws"));
    m_txtPws->setGeometry(TwipsRect(1680, 480, 2295, 300));
    m_txtPws->setEchoMode(QLineEdit::Password);
    m_txtPws->installEventFilter(this);
    connect(m_txtPws, &QLineEdit::returnPressed, this, &frmLogin::IsBOK_Click);

    m_IsBOK = new QPushButton(tr("登陆"), this);
    m_IsBOK->setObjectName(QStringLiteral("IsBOK"));
    m_IsBOK->setGeometry(TwipsRect(1680, 840, 855, 375));
    connect(m_IsBOK, &QPushButton::clicked, this, &frmLogin::IsBOK_Click);

    m_IsBCancel = new QPushButton(tr("取消"), this);
    m_IsBCancel->setObjectName(QStringLiteral("IsBCancel"));
    m_IsBCancel->setGeometry(TwipsRect(3000, 840, 975, 375));
    connect(m_IsBCancel, &QPushButton::clicked, this, &frmLogin::IsBCancel_Click);

    Form_Load();
}

frmLogin::~frmLogin() = default;

void frmLogin::Form_Load() {
    SetTopmost(this, -1);
    placeOnScreen();
    // Only whether a database can be found matters here; the session finds the same path again.
    if (LocateDatabase().isEmpty())
        m_ending = true;
}

void frmLogin::placeOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 4);
}

void frmLogin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The frame around the window is known only now; the place counts the whole window.
    placeOnScreen();
    if (!m_TxtUser->Text().isEmpty())
        m_txtPws->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_TxtUser->txtText1()->setFocus(Qt::ActiveWindowFocusReason);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    // Selected after the click that brought the focus has placed the cursor.
    if (watched == m_txtPws && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, m_txtPws, &QLineEdit::selectAll);
    return QWidget::eventFilter(watched, event);
}

bool frmLogin::checkLogin() {
    const QString typed = m_txtPws->text();
    const auto users =
        CurrentDb().OpenRecordset(QStringLiteral("Select * from tblUser where UserName=?"), {m_TxtUser->Text()});
    if (users->RecordCount() != 1)
        return false;
    const QString stored = users->Value(QStringLiteral("Password")).toString();
    if (stored.isEmpty() || !PasswordMatches(stored, typed))
        return false;
    CurrentUserLevel = users->Value(QStringLiteral("UserLevel")).toString();
    CurrentUserName = users->Value(QStringLiteral("UserName")).toString();
    if (!IsPasswordHash(stored)) {
        // A row of an older file: the password it held in the clear is replaced by its hash. If
        // that cannot be written, the login still holds and the next one tries again.
        RunGuarded([&] {
            users->SetValue(QStringLiteral("Password"), HashPassword(typed));
            users->Update();
        });
    }
    return true;
}

void frmLogin::IsBOK_Click() {
    if (m_ending)
        return;
    const QString name = m_TxtUser->Text();
    const QDateTime now = CurrentPrompt().now();
    bool matched = false;
    QDateTime lockedUntil;
    int nameFailures = 0;
    const bool asked = RunGuarded([&] {
        lockedUntil = LoginFailures::lockedUntil(CurrentDb(), name, now);
        if (lockedUntil.isValid())
            return;
        matched = checkLogin();
        if (matched)
            LoginFailures::recordSuccess(CurrentDb(), name);
        else
            nameFailures = LoginFailures::recordFailure(CurrentDb(), name, now);
    });
    if (!asked) {
        // The database could not be asked; that is no wrong password of the user.
        readyForNewTry();
        return;
    }
    if (lockedUntil.isValid()) {
        ShowMessage(tr("用户“%1”连续%2次没有输入正确的密码,暂停登录到 %3,请稍后再试,或与管理员联系!")
                        .arg(name)
                        .arg(LoginFailures::Allowed)
                        .arg(lockedUntil.toString(QStringLiteral("HH:mm:ss"))),
                    MsgInformation);
        readyForNewTry();
        return;
    }
    if (matched) {
        LoginOk = true;
        close();
        return;
    }
    ++m_failedAttempts;
    const int remaining = AllowedAttempts - std::max(m_failedAttempts, nameFailures);
    if (remaining <= 0) {
        QString text = tr("连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");
        if (nameFailures >= LoginFailures::Allowed)
            text += QStringLiteral("\r\n") +
                    tr("用户“%1”在 %2 分钟内不能登录。")
                        .arg(name)
                        .arg(std::chrono::duration_cast<std::chrono::minutes>(LoginFailures::LockTime).count());
        ShowMessage(text, MsgInformation);
        m_ending = true;
        CurrentPrompt().endProgram();
        return;
    }
    ShowMessage(tr("您输入的用户或密码不正确,请重新输入!") + QStringLiteral("\r\n") + tr("还有") +
                    QString::number(remaining) + tr("机会!"),
                MsgInformation);
    readyForNewTry();
}

void frmLogin::readyForNewTry() {
    m_txtPws->setFocus(Qt::OtherFocusReason);
    m_txtPws->selectAll();
}

void frmLogin::IsBCancel_Click() {
    m_ending = true;
    close();
    CurrentPrompt().endProgram();
}

void frmLogin::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!LoginOk || m_main)
        return;
    WriteIniValue("UserName", m_TxtUser->Text().toStdString());
    m_main = std::make_unique<mdiFrm>();
    m_main->showMaximized();
}
