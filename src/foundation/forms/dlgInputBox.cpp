/*
 * Builds a dialog with one line of text and three ways out, each leaving its own kind in m_answer.
 * 确定 stores the typed text, 新建数据库… stores a request without text, and both then accept; a
 * rejection stores Cancel. The caller runs exec first and reads answer afterwards.
 */
#include "dlgInputBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

dlgInputBox::dlgInputBox(const QString& prompt, const QString& title, const QString& defaultText, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgInputBox"));
    setWindowTitle(title);
    setMinimumWidth(420);

    auto* label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("lblPrompt"));
    label->setWordWrap(true);
    m_text = new QLineEdit(defaultText, this);
    m_text->setObjectName(QStringLiteral("txtInput"));
    // With the default text selected, the first key typed replaces it.
    m_text->selectAll();
    label->setBuddy(m_text);

    auto* ok = new QPushButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("cmdOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* create = new QPushButton(tr("新建数据库…"), this);
    create->setObjectName(QStringLiteral("cmdNewDatabase"));
    // Keeps 确定 the default button even while this one has the focus.
    create->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(create);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_text);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, [this] {
        // Stored before accept, which ends exec; accept alone does not tell this button from
        // 新建数据库…, so the kind must be set here.
        m_answer = {InputAnswer::Kind::Ok, m_text->text()};
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, [this] {
        m_answer = {InputAnswer::Kind::CreateDatabase, QString()};
        accept();
    });
    // Escape and the window's close button answer Cancel, like the 取消 button.
    connect(this, &QDialog::rejected, this, [this] { m_answer = {InputAnswer::Kind::Cancel, QString()}; });
    m_text->setFocus();
}
