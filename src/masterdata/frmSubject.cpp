/*
 * Supplies the texts and tables that turn the shared NameListWindow into the subject list, and
 * opens that window only when EditingWindowAllowed() agrees.
 */
#include "frmSubject.h"

#include "MasterLayout.h"

namespace {

NameListKind subjectKind() {
    NameListKind kind;
    kind.objectName = QStringLiteral("frmSubject");
    kind.caption = QObject::tr("科目信息管理");
    kind.labelCaption = QObject::tr("科目名称");
    // The list's own table and name column, then the score table and the column in it that refers
    // to a subject.
    kind.table = {QStringLiteral("tblSubject"), QStringLiteral("科目"), QStringLiteral("tblExam"),
                  QStringLiteral("SubjectID")};
    kind.duplicateMessage = QObject::tr("该科目名称已经存在,请勿重复添加!");
    kind.inUseMessage = QObject::tr("科目“%1”还有 %2 条成绩记录,不能删除!");
    kind.noRowChosenMessage = QObject::tr("请先在列表中点选要修改的科目,再编辑保存!");
    kind.rowGoneMessage = QObject::tr("要修改的科目已经不存在,请重新点选!");
    return kind;
}

} // namespace

frmSubject::frmSubject(QWidget* parent) : NameListWindow(subjectKind(), parent) {}

QWidget* frmSubject::Create() {
    if (!EditingWindowAllowed())
        return nullptr;
    return new frmSubject;
}
