#include "ListClick.h"

#include <QEvent>
#include <QListWidget>

ListClick::ListClick(QListWidget* list) : QObject(list), m_list(list) {
    list->viewport()->installEventFilter(this);
    connect(list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (current)
            emit clicked(current);
    });
    // A press that moved to another item has been reported already; only a click on the item
    // that was chosen before is a click of its own.
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (m_list->row(item) == m_rowAtPress)
            emit clicked(item);
    });
}

bool ListClick::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        m_rowAtPress = m_list->currentRow();
    return QObject::eventFilter(watched, event);
}
