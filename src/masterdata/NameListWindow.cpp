/*
 * A window for editing one list of names, with its table and messages supplied by the kind it is
 * given. Clicking a row copies its name to the text box and remembers its ID and shown name; the
 * toolbar's signals then add, delete or save. Saving depends on the toolbar's state: editing
 * renames the remembered row, adding inserts a new one. Each write runs in a transaction together
 * with its checks, and the list is read again afterwards.
 */
#include "NameListWindow.h"

#include "FormHelpers.h"
#include "MasterLayout.h"
#include "clsCurrentDb.h"
#include "usrBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>

NameListWindow::NameListWindow(NameListKind kind, QWidget* parent)
    : QWidget(parent), m_kind(std::move(kind)), m_picture(NameListPicture()) {
    setObjectName(m_kind.objectName);
    setWindowTitle(m_kind.caption);
    resize(Twips(8235), Twips(5355));

    m_label = new QLabel(m_kind.labelCaption, this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setGeometry(Twips(120), Twips(120), Twips(735), Twips(255));

    m_txtClassName = new QLineEdit(QStringLiteral("ClassName"), this);
    m_txtClassName->setObjectName(QStringLiteral("txtClassName"));
    m_txtClassName->setGeometry(Twips(1200), Twips(120), Twips(1815), Twips(270));
    SetTag(m_txtClassName, QStringLiteral("1"));

    m_bar = new usrBar(this);
    m_bar->setObjectName(QStringLiteral("usrBar1"));
    m_bar->move(Twips(3120), Twips(120));

    m_lvw = new QListWidget(this);
    m_lvw->setObjectName(QStringLiteral("lvw"));
    m_lvw->setGeometry(Twips(240), Twips(960), Twips(4695), Twips(3135));
    m_lvw->setViewMode(QListView::ListMode);
    m_lvw->setFlow(QListView::TopToBottom);
    m_lvw->setWrapping(true);
    m_lvw->setResizeMode(QListView::Adjust);
    m_lvw->setIconSize(QSize(16, 16));
    // Items stay in the order the database returned the rows.
    m_lvw->setSortingEnabled(false);

    // Return moves on to the next control and saves nothing.
    connect(m_txtClassName, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    connect(m_lvw, &QListWidget::itemClicked, this, &NameListWindow::itemClicked);
    connect(m_bar, &usrBar::AddNew, this, &NameListWindow::addNew);
    connect(m_bar, &usrBar::DelData, this, &NameListWindow::delData);
    connect(m_bar, &usrBar::Save, this, &NameListWindow::save);

    FitToMainWindow(this);
    ListViewLoadData();
}

void NameListWindow::ListViewLoadData() {
    RunGuarded([this] {
        // Read before clearing, so a failed read leaves the old items on screen.
        const QVector<NameRow> rows = NameListStore::ReadRows(m_kind.table);
        m_lvw->clear();
        QSet<QString> keys;
        for (const NameRow& row : rows) {
            // A row that cannot become an item is left out; the others still show.
            if (row.id.isNull())
                continue;
            // The item's key is the letter "a" and the ID, such as "a12"; itemClicked() takes the
            // letter off again.
            const QString key = QStringLiteral("a") + row.id.toString();
            if (keys.contains(key))
                continue;
            keys.insert(key);
            // Giving the list as parent both appends the item and hands over its ownership.
            auto* item = new QListWidgetItem(m_picture, row.name, m_lvw);
            item->setData(ItemKeyRole, key);
        }
    });
}

void NameListWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ApplyListResizeRule(m_lvw, m_bar, this);
}

void NameListWindow::itemClicked(QListWidgetItem* item) {
    if (!item)
        return;
    m_txtClassName->setText(item->text());
    const QList<QListWidgetItem*> selected = m_lvw->selectedItems();
    // The selected row is the one a later save renames; the clicked item stands in when nothing is
    // selected.
    QListWidgetItem* chosen = selected.isEmpty() ? item : selected.first();
    m_rememberedId = chosen->data(ItemKeyRole).toString().remove(QLatin1Char('a'));
    // Kept as the name the user saw, so that RenameRow() can tell whether the row was renamed in
    // the meantime.
    m_rememberedName = chosen->text();
}

void NameListWindow::addNew() {
    // The remembered row is left alone, as save() does not use it while adding.
    m_txtClassName->clear();
}

void NameListWindow::delData() {
    const QString name = m_txtClassName->text();
    int users = 0;
    // A name still in use is refused before the question, so the user is asked only about a
    // deletion that can happen; counted again with the deletion for rows added meanwhile.
    if (RunGuarded([&] { users = NameListStore::UsageCount(m_kind.table, name); }) && users == 0 &&
        m_bar->DelInfo(QObject::tr("名称:") + name)) {
        RunGuarded([&] {
            DbTransaction transaction(CurrentDb());
            // If a reference has appeared since the question, nothing is deleted and the message
            // below gives the new count.
            users = NameListStore::UsageCount(m_kind.table, name);
            if (users == 0)
                NameListStore::DeleteByName(m_kind.table, name);
            transaction.commit();
        });
    }
    if (users > 0)
        ShowMessage(m_kind.inUseMessage.arg(name).arg(users), MsgInformation);
    ListViewLoadData();
}

// Every way out reports to the toolbar through SaveStatic: false when the entry is refused or
// fails, true when the save is finished. The result is carried out of the guarded block in
// `outcome`, so the messages appear only after the transaction has ended.
void NameListWindow::save() {
    if (!CheckRequired(this)) {
        m_bar->SaveStatic(false);
        return;
    }
    enum class Outcome { Stored, Duplicate, DuplicateKept, NoRowChosen, RowGone };
    const QString name = m_txtClassName->text();
    const int state = m_bar->CurrentSate();
    Outcome outcome = Outcome::Stored;
    const bool ran = RunGuarded([&] {
        DbTransaction transaction(CurrentDb());
        if (state == usrBar::Editing) {
            bool isNumber = false;
            // Before any row has been clicked the remembered ID is no number, for instance empty,
            // and the save ends as NoRowChosen.
            const qlonglong id = m_rememberedId.toLongLong(&isNumber);
            if (!isNumber)
                outcome = Outcome::NoRowChosen;
            else if (!NameListStore::FindOtherRow(m_kind.table, name, id).isNull())
                outcome = Outcome::DuplicateKept;
            else if (NameListStore::RenameRow(m_kind.table, id, m_rememberedName, name) == 0)
                outcome = Outcome::RowGone;
        } else if (state == usrBar::Adding) {
            // Checked in the same transaction as the insert. In a state other than editing or
            // adding, nothing is written and the outcome stays Stored.
            if (!NameListStore::FindOtherRow(m_kind.table, name).isNull())
                outcome = Outcome::Duplicate;
            else
                NameListStore::AddRow(m_kind.table, name);
        }
        // Also reached by the refused outcomes, which have written nothing.
        transaction.commit();
    });
    if (!ran) {
        m_bar->SaveStatic(false);
        return;
    }
    switch (outcome) {
    case Outcome::Stored:
        break;
    case Outcome::Duplicate:
        // A duplicate addition ends the addition: nothing is stored and the toolbar browses again.
        ShowMessage(m_kind.duplicateMessage, MsgInformation);
        break;
    case Outcome::DuplicateKept:
        ShowMessage(m_kind.duplicateMessage, MsgInformation);
        m_bar->SaveStatic(false);
        return;
    case Outcome::NoRowChosen:
        ShowMessage(m_kind.noRowChosenMessage, MsgInformation);
        m_bar->SaveStatic(false);
        return;
    case Outcome::RowGone:
        ShowMessage(m_kind.rowGoneMessage, MsgInformation);
        m_bar->SaveStatic(false);
        return;
    }
    // Only Stored and Duplicate get here; the others have returned with the list not reloaded.
    m_bar->SaveStatic(true);
    ListViewLoadData();
}
