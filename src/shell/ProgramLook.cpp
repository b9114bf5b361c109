#include "ProgramLook.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <cstdlib>

namespace {

// The toolkit's own style, with one character for every password field, wherever it is made
// (the login, user management, the database dialogs, the server password box).
class ProgramStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return PasswordMaskCharacter.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The icon is compiled into this static library; its resources are registered by hand, outside
// any namespace, as the resource compiler names them.
static void initResources() {
    Q_INIT_RESOURCE(quorvane);
}

void PrepareProgramFonts() {
    // Without it fontconfig follows the user's language and may draw Japanese forms, which lack
    // strokes of the Chinese ones (the last stroke of "复" looks cut off). A choice of the user's
    // own stays.
    setenv("FC_LANG", "zh-cn", 0);
}

QIcon ProgramIcon() {
    initResources();
    QSvgRenderer renderer(QStringLiteral(":/icons/quorvane.svg"));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

void ApplyProgramLook(QApplication& application) {
    application.setWindowIcon(ProgramIcon());
    application.setStyle(new ProgramStyle(QStyleFactory::create(QApplication::style()->name())));
}
