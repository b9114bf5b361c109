#pragma once
// Empty workbooks with the header row of each layout, for the office to fill in.

#include <QString>
#include <QStringList>

// Writes "学生名单模板.xlsx", "成绩模板(每行一个科目).xlsx" and "成绩模板(每列一个科目).xlsx" (one column
// for each of `subjects`) into `folder`. Returns the files written; on failure, the reason in
// `error`.
QStringList WriteImportTemplates(const QString& folder, const QStringList& subjects, QString* error);
