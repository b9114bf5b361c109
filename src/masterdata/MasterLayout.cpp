/*
 * Shared behaviour of the editing windows: an access check by user level, the placing of a list
 * under its toolbar, a drawn icon and a way to open a window on its own. The functions are
 * independent of each other and keep no global state.
 */
#include "MasterLayout.h"

#include "FormHelpers.h"
#include "Session.h"

#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

bool EditingWindowAllowed() {
    if (CurrentLevelNumber() != 3)
        return true;
    ShowMessage(QObject::tr("权限不足,无法完成此动作!"), MsgInformation);
    return false;
}

void ApplyListResizeRule(QWidget* list, const QWidget* bar, const QWidget* window) {
    QRect geometry = list->geometry();
    // moveTop keeps the size, so a dimension skipped below retains its former value.
    geometry.moveTop(bar->y() + bar->height());
    const int width = window->width() - Twips(500);
    if (width >= 0)
        geometry.setWidth(width);
    const int height = window->height() - bar->y() - Twips(1000);
    if (height >= 0)
        geometry.setHeight(height);
    list->setGeometry(geometry);
}

QIcon NameListPicture() {
    // A small index card: a folded page with three lines of text.
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(0x40, 0x50, 0x80));
    painter.setBrush(QColor(0xF4, 0xF6, 0xFF));
    const QPolygon page({QPoint(2, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(2, 14)});
    painter.drawPolygon(page);
    painter.drawLine(10, 1, 10, 4);
    painter.drawLine(10, 4, 13, 4);
    painter.setPen(QColor(0x30, 0x70, 0xC0));
    // Draws the three text lines, at y = 6, 9 and 12.
    for (int y = 6; y <= 12; y += 3)
        painter.drawLine(4, y, 11, y);
    painter.end();
    return QIcon(picture);
}

std::function<QWidget*()> StandaloneWindowOpener(QWidget* (*create)()) {
    // Copies of the returned function share this pointer and so the same window. QPointer becomes
    // null when the window is deleted, which makes the next call create a new one.
    auto window = std::make_shared<QPointer<QWidget>>();
    return [window, create]() -> QWidget* {
        if (!*window) {
            *window = create();
            if (!*window)
                return nullptr;
            (*window)->setAttribute(Qt::WA_DeleteOnClose);
        }
        (*window)->show();
        (*window)->raise();
        (*window)->activateWindow();
        return *window;
    };
}
