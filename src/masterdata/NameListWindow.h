#pragma once
// The one design of the class list and the subject list: every stored name as an item of a list
// view, and the record toolbar to add a name, rename the clicked one or delete by the typed name.
// frmClass and frmSubject differ only in the texts and tables of their NameListKind.

#include "NameListStore.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class usrBar;

struct NameListKind {
    QString objectName;
    QString caption;
    QString labelCaption;
    NameListTable table;
    QString duplicateMessage;
    // %1 the name, %2 how many rows still use it.
    QString inUseMessage;
    QString noRowChosenMessage;
    QString rowGoneMessage;
};

class NameListWindow : public QWidget {
    Q_OBJECT
public:
    // The item's key, "a" followed by the row's ID.
    static constexpr int ItemKeyRole = Qt::UserRole;

    NameListWindow(NameListKind kind, QWidget* parent);

    // Empties the list and fills it again from the table.
    void ListViewLoadData();
    // The ID of the item last clicked, as text; empty before the first click.
    QString rememberedId() const { return m_rememberedId; }
    const NameListKind& kind() const { return m_kind; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void itemClicked(QListWidgetItem* item);
    void addNew();
    void delData();
    void save();

    NameListKind m_kind;
    QLabel* m_label;
    QLineEdit* m_txtClassName;
    usrBar* m_bar;
    QListWidget* m_lvw;
    QIcon m_picture;
    QString m_rememberedId;
    // The name that item showed: a rename goes over it only.
    QString m_rememberedName;
};
