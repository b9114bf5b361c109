#include "ListClick.h"

#include <QEvent>
#include <QListWidget>

ListClick::ListClick(QListWidget* list) : QObject(list), m_list(list), m_viewport(list->viewport()) {
    m_viewport->installEventFilter(this);
    // Reported once the item is selected, so that the window reads the choice it was told of.
    connect(list, &QListWidget::itemSelectionChanged, this, [this] {
        if (QListWidgetItem* chosen = selectedItem())
            emit clicked(chosen);
    });
    // A press that selected another item has been reported already; only a click on the item
    // that was selected before is a click of its own.
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item == selectedItem() && m_list->row(item) == m_rowAtPress)
            emit clicked(item);
    });
}

bool ListClick::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is known from the start: while the list is being destroyed it has no viewport to ask for.
    if (watched == m_viewport &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        m_rowAtPress = selectedItem() ? m_list->row(selectedItem()) : -1;
    return QObject::eventFilter(watched, event);
}

QListWidgetItem* ListClick::selectedItem() const {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}
