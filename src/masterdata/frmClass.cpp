/*
 * Supplies the texts and tables that turn the shared NameListWindow into the class list, and opens
 * that window only when EditingWindowAllowed() agrees.
 */
#include "frmClass.h"

#include "MasterLayout.h"

namespace {

NameListKind classKind() {
    NameListKind kind;
    kind.objectName = QStringLiteral("frmClass");
    kind.caption = QObject::tr("班级信息管理");
    kind.labelCaption = QObject::tr("班级名称");
    // The list's own table and name column, then the table and column that refer to a class.
    kind.table = {QStringLiteral("tblClass"), QStringLiteral("班级名称"), QStringLiteral("tblStudent"),
                  QStringLiteral("ClassID")};
    kind.duplicateMessage = QObject::tr("您选择的班级信息重复");
    kind.inUseMessage = QObject::tr("班级“%1”还有 %2 名学员,不能删除!");
    kind.noRowChosenMessage = QObject::tr("请先在列表中点选要修改的班级,再编辑保存!");
    kind.rowGoneMessage = QObject::tr("要修改的班级已经不存在,请重新点选!");
    return kind;
}

} // namespace

frmClass::frmClass(QWidget* parent) : NameListWindow(classKind(), parent) {}

QWidget* frmClass::Create() {
    if (!EditingWindowAllowed())
        return nullptr;
    return new frmClass;
}
