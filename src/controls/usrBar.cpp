/*
 * Turns clicks on a row of six buttons into signals for the hosting window, then switches the
 * buttons between a browsing and an editing layout. Each signal goes out before the state changes,
 * so a directly connected handler still sees the old state and can steer what follows: SaveStatic
 * decides whether a save ends the edit, AddNewEnable whether an add starts one.
 */
#include "usrBar.h"

#include "FormHelpers.h"
#include "Session.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int ButtonWidth = 735;
constexpr int ButtonHeight = 300;
constexpr int CloseLeft = 4200;

} // namespace

usrBar::usrBar(QWidget* parent) : QWidget(parent) {
    QFont captionFont(QStringLiteral("Verdana"));
    captionFont.setPointSizeF(8.25);
    const auto makeButton = [&](const char* name, const QString& caption, int left) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setFont(captionFont);
        // In a dialog an auto-default button would answer the Enter key; Enter typed in a field
        // must not trigger a record action.
        button->setAutoDefault(false);
        button->setGeometry(Twips(left), 0, Twips(ButtonWidth), Twips(ButtonHeight));
        return button;
    };
    m_addNew = makeButton("IsBAddNew", tr("新增"), 0);
    m_edit = makeButton("IsBEdit", tr("编辑"), 840);
    m_delData = makeButton("IsBDelData", tr("删除"), 1680);
    m_save = makeButton("IsBSave", tr("保存"), 2520);
    m_cancel = makeButton("IsBCancel", tr("取消"), 3360);
    m_close = makeButton("IsBClose", tr("关闭"), CloseLeft);
    m_save->setEnabled(false);

    // Each call places the second button right after the first, so the pairs must stay in this
    // sequence. The chain runs edit, delete, cancel, add, save, close, unlike the order on screen.
    setTabOrder(m_edit, m_delData);
    setTabOrder(m_delData, m_cancel);
    setTabOrder(m_cancel, m_addNew);
    setTabOrder(m_addNew, m_save);
    setTabOrder(m_save, m_close);

    // Whatever size the window gives it, the bar is exactly one row of its buttons.
    setFixedSize(Twips(CloseLeft + ButtonWidth), Twips(ButtonHeight + 5));

    connect(m_addNew, &QPushButton::clicked, this, &usrBar::addNewClicked);
    connect(m_edit, &QPushButton::clicked, this, &usrBar::editClicked);
    connect(m_delData, &QPushButton::clicked, this, &usrBar::delDataClicked);
    connect(m_save, &QPushButton::clicked, this, &usrBar::saveClicked);
    connect(m_cancel, &QPushButton::clicked, this, &usrBar::cancelClicked);
    connect(m_close, &QPushButton::clicked, this, &usrBar::closeClicked);
}

bool usrBar::DelInfo(const QString& text) {
    if (text.isEmpty())
        return true;
    return ShowMessage(tr("您确定要删除 ") + text + tr(" 的信息?"), MsgQuestionYesNo) != AnswerNo;
}

// Each handler may close or even destroy the window, so the bar checks it still exists after
// raising an event.
void usrBar::addNewClicked() {
    QPointer<usrBar> alive(this);
    emit AddNew();
    if (!alive)
        return;
    // Tested after the signal, so an AddNew handler that calls AddNewEnable already affects this
    // very click: the state stays as it was and Save is not enabled.
    if (m_addLocked) {
        m_addNew->setEnabled(false);
        return;
    }
    m_state = Adding;
    editLayout();
}

void usrBar::editClicked() {
    QPointer<usrBar> alive(this);
    emit Edit();
    if (!alive)
        return;
    m_state = Editing;
    editLayout();
}

void usrBar::delDataClicked() {
    if (CurrentLevelNumber() != 1) {
        ShowMessage(tr("你没有权限删除"), MsgInformation);
        return;
    }
    QPointer<usrBar> alive(this);
    emit DelData();
    // The state and the other buttons are left alone; a deletion is complete in itself and leaves
    // nothing to save.
    if (alive)
        m_save->setEnabled(false);
}

void usrBar::saveClicked() {
    QPointer<usrBar> alive(this);
    emit Save();
    // A refused save keeps the adding or editing state and its layout, so the user can correct the
    // record and try again.
    if (!alive || !m_saveAccepted)
        return;
    m_state = Browsing;
    browseLayout();
}

void usrBar::cancelClicked() {
    QPointer<usrBar> alive(this);
    emit Cancel();
    if (!alive)
        return;
    m_state = Browsing;
    browseLayout();
}

void usrBar::closeClicked() {
    QPointer<usrBar> alive(this);
    emit CloseForm();
    if (alive)
        closeHost();
}

void usrBar::browseLayout() {
    m_addNew->setEnabled(true);
    m_edit->setEnabled(true);
    m_delData->setEnabled(true);
    m_cancel->setEnabled(true);
    m_save->setEnabled(false);
}

// Cancel is not touched here: it stays enabled in both layouts, as the way out of an edit.
void usrBar::editLayout() {
    m_addNew->setEnabled(false);
    m_edit->setEnabled(false);
    m_delData->setEnabled(false);
    m_save->setEnabled(true);
}

void usrBar::closeHost() {
    // Inside the main window the host is its MDI child window, which window() passes over.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* subWindow = qobject_cast<QMdiSubWindow*>(ancestor)) {
            subWindow->close();
            return;
        }
        // Stops at the first real window. A dialog whose parent lies inside an MDI child would
        // otherwise climb on and close that child instead of itself.
        if (ancestor->isWindow())
            break;
    }
    window()->close();
}
