/*
 * Collects a file path and the first super administrator's name and password, and creates the
 * database from them. Pressing 确定 runs create, which asks refusal for the first mistake and, when
 * there is none, calls CreateNewDatabase under RunGuarded. The dialog is accepted only after that
 * succeeded; a mistake or a database failure leaves it open with the path and name as typed.
 */
#include "dlgNewDatabase.h"

#include "FormHelpers.h"
#include "IniFile.h"
#include "Schema.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Override cursors form a stack in Qt, so each set needs exactly one restore. The destructor does
// it on an exception too, and copying is forbidden because a copy would restore a second time.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString programFolder() {
    return QString::fromUtf8(AppFolder().c_str());
}

} // namespace

dlgNewDatabase::dlgNewDatabase(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgNewDatabase"));
    setWindowTitle(tr("新建数据库"));
    setMinimumWidth(480);

    // The file name is appended without a separator, so the folder must end in a slash.
    m_path = new QLineEdit(programFolder() + QStringLiteral("Data.mdb"), this);
    m_path->setObjectName(QStringLiteral("txtPath"));
    auto* browse = new QPushButton(tr("浏览…"), this);
    browse->setObjectName(QStringLiteral("cmdBrowse"));
    browse->setAutoDefault(false);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);

    m_adminName = new QLineEdit(QStringLiteral("admin"), this);
    m_adminName->setObjectName(QStringLiteral("txtAdminName"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordAgain = new QLineEdit(this);
    m_passwordAgain->setObjectName(QStringLiteral("txtPasswordAgain"));
    m_passwordAgain->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(tr("数据库文件:"), pathRow);
    form->addRow(tr("超级管理员:"), m_adminName);
    form->addRow(tr("密码:"), m_password);
    form->addRow(tr("确认密码:"), m_passwordAgain);

    auto* ok = new QPushButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("cmdOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &dlgNewDatabase::browse);
    connect(ok, &QPushButton::clicked, this, &dlgNewDatabase::create);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_password->setFocus();
}

void dlgNewDatabase::browse() {
    // An existing file is refused with its own message when 确定 is pressed, so the file
    // dialog does not ask about replacing it.
    const QString chosen = QFileDialog::getSaveFileName(this, tr("新数据库的位置"), m_path->text().trimmed(),
                                                        tr("数据库文件 (*.mdb);;所有文件 (*)"), nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    // Cancelling the file dialog gives an empty string, and the path typed before stays.
    if (!chosen.isEmpty())
        m_path->setText(QDir::toNativeSeparators(chosen));
}

// The checks run from the top field down and the file system comes last, so with unequal passwords
// and an existing file only the passwords are reported. Path and name are trimmed first, but
// spaces in a password count.
QLineEdit* dlgNewDatabase::refusal(QString& message) const {
    const QString typedPath = m_path->text().trimmed();
    if (typedPath.isEmpty()) {
        message = tr("请输入新数据库文件的位置!");
        return m_path;
    }
    if (m_adminName->text().trimmed().isEmpty()) {
        message = tr("超级管理员的用户名不能为空!");
        return m_adminName;
    }
    if (m_password->text().isEmpty()) {
        message = tr("超级管理员的密码不能为空!");
        return m_password;
    }
    if (m_password->text() != m_passwordAgain->text()) {
        message = tr("两次输入的密码不一致,请重新输入!");
        return m_password;
    }
    // A relative path is taken from the program folder, not the working directory: with /opt/app/,
    // "new.mdb" becomes /opt/app/new.mdb, while an absolute path stays as it is.
    const QFileInfo file(QDir(programFolder()).absoluteFilePath(typedPath));
    if (file.exists()) {
        message = tr("“%1”已经存在,请另选一个文件名!").arg(QDir::toNativeSeparators(file.absoluteFilePath()));
        return m_path;
    }
    if (!file.absoluteDir().exists()) {
        message = tr("文件夹“%1”不存在,请另选一个位置!").arg(QDir::toNativeSeparators(file.absolutePath()));
        return m_path;
    }
    return nullptr;
}

void dlgNewDatabase::create() {
    QString message;
    if (QLineEdit* field = refusal(message)) {
        ShowMessage(message, MsgInformation);
        // Covers both an empty password and two unequal ones: the typed text is masked, so both
        // fields start afresh. Other mistakes keep the passwords.
        if (field == m_password) {
            m_password->clear();
            m_passwordAgain->clear();
        }
        field->setFocus();
        field->selectAll();
        return;
    }
    // Must be resolved the same way as in refusal, or the file checked there would not be the file
    // created here.
    const QString path = QDir(programFolder()).absoluteFilePath(m_path->text().trimmed());
    const bool created = RunGuarded([&] {
        // Lives inside the action, so the normal cursor is back before RunGuarded shows a failure.
        const WaitCursor wait;
        CreateNewDatabase(path, m_adminName->text().trimmed(), m_password->text());
    });
    if (!created)
        return;
    // Set only after success, so createdPath stays empty after a failed attempt.
    m_created = path;
    accept();
}
