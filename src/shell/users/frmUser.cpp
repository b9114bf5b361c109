/*
 * Lets a super administrator list, add and delete the users of tblUser and change their passwords
 * in the grid. The grid and the add and delete buttons work on the same result set, m_records, and
 * typed passwords are hashed before they reach it, through beforeChange in the grid and in addUser
 * for new users. The name and level fields are checked when the focus leaves them and again when a
 * user is added. The flag m_closing must be set before anything that moves the focus during
 * closing, or those checks would put up messages on a window that is going away.
 */
#include "frmUser.h"

#include "FormHelpers.h"
#include "PasswordHash.h"
#include "RecordsetModel.h"
#include "Session.h"
#include "UserLevels.h"
#include "UsrText.h"
#include "clsCurrentDb.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {

// Grid positions, which are also the columns of the user list.
enum Column { NameColumn = 0, PasswordColumn = 1, LevelColumn = 2, IdColumn = 3 };

// The order of the fields must match the Column enum, because headings, the password delegate, the
// hidden column and ValueAt go by position.
const QString UserList = QStringLiteral("Select UserName, Password, UserLevel, UserID From tblUser");

QPushButton* button(const char* name, const QString& text, QWidget* parent, int left) {
    auto* result = new QPushButton(text, parent);
    result->setObjectName(QLatin1String(name));
    result->setGeometry(Twips(left), Twips(2160), Twips(735), Twips(300));
    result->setAutoDefault(false);
    return result;
}

// Covers both the main Enter key and the one on the number pad, which Qt reports as different
// keys.
bool isEnterKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The password column's editor shows each typed character as "*". It remembers the editor it has
// open, so that a password still being typed when the window closes is stored, not lost.
class PasswordDelegate final : public QStyledItemDelegate {
public:
    explicit PasswordDelegate(QObject* parent) : QStyledItemDelegate(parent) {
        // The view closes editors itself too (focus leaving, Enter); those are stored already.
        connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* editor) {
            // Compared first, so that a late signal for an earlier editor does not make the
            // delegate forget the one open now.
            if (editor == m_open)
                m_open = nullptr;
        });
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("PasswordEditor"));
        editor->setEchoMode(QLineEdit::Password);
        editor->setFrame(false);
        (void)option;
        (void)index;
        // The member is mutable because Qt declares createEditor const. Being a QPointer, it also
        // turns null by itself when the view deletes the editor.
        m_open = editor;
        return editor;
    }

    // Does nothing when no editor is open, so callers need not ask first. The member is cleared
    // before the signals go out, since closeEditor comes back into the lambda of the constructor.
    // The text is committed before the editor is closed, because the view reads it from the editor
    // widget.
    void commitOpenEditor() {
        if (!m_open)
            return;
        QWidget* editor = m_open;
        m_open = nullptr;
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

private:
    mutable QPointer<QWidget> m_open;
};

// Returning nullptr makes mdiFrm::openChild stop without a frame; the user has been told the
// reason here.
QWidget* frmUser::Create() {
    if (CurrentLevelNumber() != 1) {
        ShowMessage(tr("权限不足,无法完成此动作!"), MsgInformation);
        return nullptr;
    }
    return new frmUser;
}

frmUser::frmUser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(tr("系统用户设置"));
    if (!parent)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(Twips(9015), Twips(6495));

    m_frame = new QGroupBox(this);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    m_frame->setGeometry(rect());

    // Created in the order the required-field check visits them: name, password, password again.
    PlaceLabel(m_frame, "lbl(0)", tr("用户名:"), 240, 420);
    m_userName = RequiredUsrText(m_frame, "UsrUserName", TwipsRect(1440, 360, 1695, 300));

    PlaceLabel(m_frame, "lbl(1)", tr("用户密码:"), 240, 860);
    PlaceLabel(m_frame, "lbl(2)", tr("在输入一次:"), 240, 1300);
    // The two boxes stand 440 twips apart: the first at 800, the second at 800 + 440 = 1240.
    for (int i = 0; i < 2; ++i) {
        auto* box = new QLineEdit(m_frame);
        box->setObjectName(QStringLiteral("txtPws1(%1)").arg(i));
        box->setGeometry(Twips(1440), Twips(800 + 440 * i), Twips(1695), Twips(300));
        box->setEchoMode(QLineEdit::Password);
        SetTag(box, QStringLiteral("1"));
        box->installEventFilter(this);
        m_password[i] = box;
    }

    PlaceLabel(m_frame, "lbl(3)", tr("用户级别:"), 240, 1740);
    // The box is editable, so its text need not come from the list and checkLevel has to test it.
    // Typing "管理员", for instance, is accepted as level 2 although the list does not offer it.
    m_level = PlaceEditableCombo(m_frame, "ComUserLevel", TwipsRect(1440, 1680, 1695, 300));
    m_level->addItems({tr("普通用户"), tr("超级管理员")});
    m_level->setCurrentIndex(0);
    m_level->installEventFilter(this);

    m_add = button("IsBAddUser", tr("添加"), m_frame, 240);
    m_delete = button("IsBDel", tr("删除"), m_frame, 1215);
    m_cancel = button("IsBCancel", tr("取消"), m_frame, 2190);

    PlaceLabel(m_frame, "lbl(4)", tr("您可以直接修改表格中的密码来更改对应用户的密码!"), 240, 2520);

    m_explanation = new QLabel(m_frame);
    m_explanation->setObjectName(QStringLiteral("lblLabel1"));
    m_explanation->setGeometry(Twips(3840), Twips(600), Twips(4815), Twips(1575));
    m_explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_explanation->setTextFormat(Qt::RichText);
    const QStringList explanation({tr("简单说明:"), tr("  为保证数据的安全性,该系统采用三种用户级别来判定级别."),
                                   QString(), tr("  超级管理员 : 添加删除用户,修改删除库中数据,查看数据!"),
                                   tr("  管理员     : 修改删除数据,查看数据!"), tr("  普通用户   : 查看数据!"),
                                   QString(), tr("(由于系统功能不是很多所以没加入更多的权限设定)")});
    // Lines as close as the label's place needs: the Chinese lines take a fallback font whose lines
    // are taller than the place was drawn for. The text itself stays plain, leading spaces kept.
    for (int percent = 100; percent >= 70; percent -= 5) {
        m_explanation->setText(QStringLiteral("<div style=\"white-space:pre; line-height:%1%\">%2</div>")
                                   .arg(QString::number(percent), explanation.join(QLatin1Char('\n')).toHtmlEscaped()));
        if (m_explanation->sizeHint().height() <= m_explanation->height())
            break;
    }

    // The grid's caption bar sits on top of its place, the rows below it.
    auto* gridCaption = new QLabel(tr("系统用户信息设置"), m_frame);
    gridCaption->setObjectName(QStringLiteral("dgUserCaption"));
    gridCaption->setGeometry(Twips(240), Twips(2880), Twips(8535), Twips(300));
    gridCaption->setAlignment(Qt::AlignCenter);
    gridCaption->setAutoFillBackground(true);
    gridCaption->setBackgroundRole(QPalette::Highlight);
    gridCaption->setForegroundRole(QPalette::HighlightedText);
    gridCaption->setFrameShape(QFrame::Panel);

    m_grid = new QTableView(m_frame);
    m_grid->setObjectName(QStringLiteral("dgUser"));
    // The caption takes the top 300 twips of the 3375 meant for the whole grid, so the rows start
    // at 3180 and have 3075 left.
    m_grid->setGeometry(Twips(240), Twips(2880 + 300), Twips(8535), Twips(3375 - 300));
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_grid->verticalHeader()->setDefaultSectionSize(Twips(285));
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Setting a delegate for a column does not hand over ownership; the grid deletes it because it
    // is the parent.
    m_passwordDelegate = new PasswordDelegate(m_grid);
    m_grid->setItemDelegateForColumn(PasswordColumn, m_passwordDelegate);

    setTabOrder(m_userName, m_password[0]);
    setTabOrder(m_password[0], m_password[1]);
    setTabOrder(m_password[1], m_level);
    setTabOrder(m_level, m_add);
    setTabOrder(m_add, m_delete);
    setTabOrder(m_delete, m_cancel);
    setTabOrder(m_cancel, m_grid);

    // The filter sees the focus event before the field itself handles it, so the reason is already
    // noted when that handling leads to LostFocus, a signal whose handler here receives no reason.
    m_userName->txtText1()->installEventFilter(this);
    connect(m_userName, &UsrText::LostFocus, this, [this] {
        if (!leftForElsewhere(m_nameFocusOutReason))
            checkName();
    });
    connect(m_add, &QPushButton::clicked, this, &frmUser::addUser);
    connect(m_delete, &QPushButton::clicked, this, &frmUser::deleteUser);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Set before close(), so that focus changes during closing start no check.
        m_closing = true;
        close();
    });

    FitToMainWindow(this);
    // Comes last because it binds the records to the grid and its password column, which must
    // exist by then.
    openRecords();
}

frmUser::~frmUser() {
    // Taking the children down moves the focus out of the fields; no check may run then.
    m_closing = true;
    disconnect(m_userName, nullptr, this, nullptr);
    m_userName->txtText1()->removeEventFilter(this);
    m_level->removeEventFilter(this);
    for (QLineEdit* box : m_password)
        box->removeEventFilter(this);
}

void frmUser::openRecords() {
    // If opening fails, m_records stays empty; the methods that use it later test for that.
    RunGuarded([this] { m_records = CurrentDb().OpenRecordset(UserList); });
    RecordsetModel* model = BindGrid(m_grid, m_records);
    model->setHeading(NameColumn, tr("用户名"));
    model->setHeading(PasswordColumn, tr("密码"));
    model->setHeading(LevelColumn, tr("用户级别"));
    model->setColumnEditable(PasswordColumn, true);
    // Changes only what is shown, so the mask never gets back into the stored value.
    model->setDisplayFunction(PasswordColumn, [](const QVariant&) { return QVariant(MaskedPasswordText()); });
    model->setBeforeChange([this](int, int column, QVariant& value) { return beforeChange(column, value); });
    m_grid->setColumnHidden(IdColumn, true);
}

// Decides on a change typed into the grid: false refuses it, true lets the value through as it now
// stands. Only passwords may change, and the typed text is replaced by its hash before it is
// stored. If hashing fails, RunGuarded returns false and the old password remains.
bool frmUser::beforeChange(int column, QVariant& value) {
    if (column != PasswordColumn)
        return false;
    // The editor opens empty, so leaving it untouched would otherwise store an empty password.
    const QString typed = value.toString();
    if (typed.isEmpty())
        return false;
    return RunGuarded([&] { value = HashPassword(typed); });
}

// Returns 1 to 3 for a valid level and 0 after telling the user and moving the focus back to the
// box. The result also stays in m_chosenLevel, from which addUser stores it. While the window is
// closing, the last result is returned without a message.
int frmUser::checkLevel() {
    if (m_closing)
        return m_chosenLevel;
    m_chosenLevel = UserLevelFromText(m_level->currentText());
    if (m_chosenLevel == 0) {
        ShowMessage(tr("请选择合法的职位!"), MsgInformation);
        m_level->setFocus(Qt::OtherFocusReason);
    }
    return m_chosenLevel;
}

bool frmUser::checkName() {
    if (m_closing)
        return m_nameAccepted;
    // Without an open list there is nothing to compare with, so the name passes here; addUser
    // tests for the missing list itself and reports it.
    m_nameAccepted = true;
    if (!m_records)
        return m_nameAccepted;
    // The list compares names without regard to case, as the database's unique name does.
    if (m_records->FindRow(QStringLiteral("UserName"), m_userName->Text()) >= 0) {
        ShowMessage(tr("库里已经有改用名,请输入新的用户名称!"), MsgInformation);
        m_userName->setFocus(Qt::OtherFocusReason);
        m_nameAccepted = false;
    }
    m_records->MoveFirst();
    return m_nameAccepted;
}

// Tells whether a field was left in a way that calls for no check: the window is closing, the
// focus went to no widget of the program, to the cancel button or outside this window, or the add
// button was clicked. Reaching the add button with Tab does not count, so the field is checked
// then.
bool frmUser::leftForElsewhere(Qt::FocusReason reason) const {
    if (m_closing)
        return true;
    // Qt has already switched focusWidget() to the new holder when the old one gets its FocusOut,
    // so this is where the focus is going.
    const QWidget* next = QApplication::focusWidget();
    if (!next || next == m_cancel || !isAncestorOf(next))
        return true;
    // A click on the add button runs both checks itself; checking on the way there would say it twice.
    return next == m_add && reason == Qt::MouseFocusReason;
}

bool frmUser::eventFilter(QObject* watched, QEvent* event) {
    // Only notes the reason; the event goes on to the field as usual.
    if (watched == m_userName->txtText1() && event->type() == QEvent::FocusOut)
        m_nameFocusOutReason = static_cast<QFocusEvent*>(event)->reason();
    if (watched == m_level) {
        // Enter moves on like Tab. Returning true swallows the key, so that the box does not act
        // on it as well.
        if (isEnterKey(event)) {
            PostTabKey(m_level);
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // The box's own list and the window losing activation are no leaving of the box.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !leftForElsewhere(reason))
                checkLevel();
        }
        return false;
    }
    for (QLineEdit* box : m_password) {
        if (watched != box)
            continue;
        if (isEnterKey(event)) {
            PostTabKey(box);
            return true;
        }
        // After the mouse press that gives the focus, which would clear the selection again.
        if (event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

bool frmUser::event(QEvent* event) {
    // Inside the main window the window's frame has no minimise and maximise buttons.
    if (event->type() == QEvent::ParentChange) {
        // Changing the window flags hides a window that is visible, so the frame is adjusted only
        // while it has not been shown yet.
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()); frame && !frame->isVisible())
            frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    }
    return QWidget::event(event);
}

void frmUser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the group box follows the window's size; the fields inside keep their places.
    m_frame->setGeometry(rect());
}

void frmUser::closeEvent(QCloseEvent* event) {
    // The flag goes first, because closing the password editor moves the focus. The edit is stored
    // before the base class finishes the close, while grid and records still exist.
    m_closing = true;
    commitOpenEdit();
    QWidget::closeEvent(event);
}

void frmUser::commitOpenEdit() {
    m_passwordDelegate->commitOpenEditor();
}

// The checks run from the cheapest to the one that searches the list, and the first that fails
// ends the attempt with the fields left as typed. checkLevel must run before storing, because it
// sets m_chosenLevel.
void frmUser::addUser() {
    if (m_password[0]->text() != m_password[1]->text()) {
        ShowMessage(tr("输入的密码二次不一致,请确认!"), MsgInformation);
        m_password[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!CheckRequired(this))
        return;
    if (checkLevel() == 0)
        return;
    if (!checkName())
        return;
    if (!m_records) {
        ShowMessage(tr("用户列表没有打开,请关闭窗口后重新打开。"), MsgInformation);
        return;
    }
    const bool stored = RunGuarded([this] {
        // Hashed before AddNew, so that a failure here leaves no half-filled new record behind.
        const QString hash = HashPassword(m_password[0]->text());
        m_records->AddNew();
        m_records->SetValue(QStringLiteral("UserName"), m_userName->Text());
        m_records->SetValue(QStringLiteral("Password"), hash);
        m_records->SetValue(QStringLiteral("UserID"), m_chosenLevel);
        m_records->SetValue(QStringLiteral("UserLevel"), m_chosenLevel);
        m_records->Update();
    });
    if (!stored)
        return;
    // Reached only after the record was stored; after an error the entries stay for another try.
    // The chosen level is kept for the next user.
    m_userName->setText(QString());
    m_password[0]->clear();
    m_password[1]->clear();
}

void frmUser::deleteUser() {
    // An edit still open in the grid is finished first, so that the row is read after its password
    // was stored.
    commitOpenEdit();
    const QModelIndex current = m_grid->currentIndex();
    // Valid rows run from 0 to RecordCount() - 1: with three users, row 3 is turned away like a
    // missing selection.
    if (!m_records || !current.isValid() || current.row() >= m_records->RecordCount()) {
        ShowMessage(tr("请先在表格中选择要删除的用户!"), MsgInformation);
        return;
    }
    const int row = current.row();
    const QString name = m_records->ValueAt(row, NameColumn).toString();
    RunGuarded([&] { deleteRow(row, name); });
}

void frmUser::deleteRow(int row, const QString& name) {
    const QString levelOf = QStringLiteral("Select UserLevel From tblUser Where UserName = ?");
    const QString superAdministrators = QStringLiteral("Select Count(*) From tblUser Where UserLevel = 1");
    // The level is read from the database and not from the grid, since another workstation may
    // have changed or removed the user since the list was loaded.
    const QVariant level = QueryScalar(levelOf, {name});
    if (level.isNull()) {
        // Another workstation removed the user; the list shows what is stored now.
        ShowMessage(tr("库里已经没有用户 %1 了,列表已刷新。").arg(name), MsgInformation);
        m_records->Requery();
        return;
    }
    // With level 1 and a count of 1 the deletion is refused, with a count of 2 it may go on; a
    // user of level 3 passes whatever the count.
    if (!MayDeleteUser(level.toInt(), QueryScalar(superAdministrators).toInt())) {
        ShowMessage(tr("不能删除唯一一个超级管理员!"), MsgInformation);
        return;
    }
    if (ShowMessage(tr("您确认要删除 用户:") + name + tr("的相关信息?"), MsgQuestionOkCancel) == AnswerCancel)
        return;
    // Counted again with the deletion: the other super administrator may have gone meanwhile.
    {
        DbTransaction transaction(CurrentDb());
        if (MayDeleteUser(level.toInt(), QueryScalar(superAdministrators).toInt())) {
            // Delete works on the current record, so the result set is first moved to the row
            // chosen in the grid.
            m_records->Move(row);
            m_records->Delete();
            transaction.commit();
            return;
        }
    }
    // Reached only when the second count no longer allows the deletion, for instance when it fell
    // from 2 to 1 while the question was open. Nothing has been deleted then.
    ShowMessage(tr("不能删除唯一一个超级管理员!"), MsgInformation);
}
