#include "frmAbout.h"

#include "FormHelpers.h"
#include "IniFile.h"
#include "Prompt.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// System-information viewers of the common Linux desktops, most informative first.
const char* const SystemInfoViewers[] = {"hardinfo",  "gnome-system-monitor", "plasma-systemmonitor",
                                         "ksysguard", "mate-system-monitor",  "xfce4-taskmanager",
                                         "lxtask"};

} // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Twips(5460), Twips(3420));
    setWindowTitle(tr("关于 ") + AppTitle());

    m_lblTitle = new QLabel(AppTitle(), this);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    m_lblTitle->setGeometry(TwipsRect(240, 150, 3840, 480));
    QFont titleFont = m_lblTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    m_lblTitle->setFont(titleFont);

    m_lblVersion = new QLabel(tr("版本 ") + Version(), this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblVersion->setGeometry(TwipsRect(240, 660, 3840, 270));

    m_lblDescription = new QLabel(
        tr("应用程序描述:") + QStringLiteral("\n") + tr("用 C++20、Qt 6 和 SQLite 开发的学校成绩管理系统"), this);
    m_lblDescription->setObjectName(QStringLiteral("lblDescription"));
    m_lblDescription->setGeometry(TwipsRect(240, 990, 4980, 540));
    m_lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The etched separator: a white line with a grey one on it, one pixel higher.
    auto* light = new QFrame(this);
    light->setObjectName(QStringLiteral("Line1(0)"));
    light->setGeometry(Twips(90), Twips(1590), Twips(5280), 2);
    light->setAutoFillBackground(true);
    light->setStyleSheet(QStringLiteral("background-color: #ffffff;"));
    auto* dark = new QFrame(this);
    dark->setObjectName(QStringLiteral("Line1(1)"));
    dark->setGeometry(Twips(90), Twips(1590), Twips(5280), 1);
    dark->setAutoFillBackground(true);
    dark->setStyleSheet(QStringLiteral("background-color: #808080;"));

    m_lblDisclaimer = new QLabel(
        tr("警告: ...") + QStringLiteral("\n") +
            tr("系统出问题,请联系作者,请定期做好数据的备份工作,防止意外发生,由于误操作导致的数据丢失等一切后果,"
               "作者概不负责!") +
            QStringLiteral("\n") + tr("系统将继续完善升级,根据用户需要达到最方便的使用功能!") + QStringLiteral("\n") +
            tr("系统的详细操作请查看 帮助演示"),
        this);
    m_lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    m_lblDisclaimer->setGeometry(TwipsRect(240, 1710, 5040, 1620));
    m_lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblDisclaimer->setWordWrap(true);

    m_cmdOK = new QPushButton(tr("确定"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(TwipsRect(4080, 150, 1260, 375));
    m_cmdOK->setDefault(true);
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    m_cmdSysInfo = new QPushButton(tr("系统信息(&S)..."), this);
    m_cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_cmdSysInfo->setGeometry(TwipsRect(4080, 600, 1260, 375));
    m_cmdSysInfo->setAutoDefault(false);
    connect(m_cmdSysInfo, &QPushButton::clicked, this, [] { StartSysInfo(); });
}

QString frmAbout::Version() {
    return QStringLiteral(QUORVANE_VERSION);
}

void frmAbout::StartSysInfo() {
    for (const char* name : SystemInfoViewers) {
        const QString viewer = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!viewer.isEmpty() && ShellOpen(viewer.toStdString()))
            return;
    }
    // A plain box without an icon: flags 0.
    CurrentPrompt().showMessage(tr("此时系统信息不可用"), 0);
}
