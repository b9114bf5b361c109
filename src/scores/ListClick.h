#pragma once
// The click of a single-selection list box as the score windows see it: once for each choice,
// whether the user clicks another item, clicks the selected item again, or selects one with the keys.

#include <QObject>

class QListWidget;
class QListWidgetItem;

class ListClick : public QObject {
    Q_OBJECT
public:
    // Owned by `list`.
    explicit ListClick(QListWidget* list);

signals:
    void clicked(QListWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidgetItem* selectedItem() const;

    QListWidget* m_list;
    QObject* m_viewport;
    int m_rowAtPress = -1;
};
