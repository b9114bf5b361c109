/*
 * Writes one .xlsx for each import layout, holding just a bold header row. WriteImportTemplates
 * takes the fixed headers from RoleText, the wording the import window shows for the same
 * meanings, and passes each list to writeHeaderRow. The first file that fails ends the run, and
 * the files before it stay on disk.
 */
#include "ImportTemplate.h"

#include "ImportLayout.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <xlsxwriter.h>

namespace {

bool writeHeaderRow(const QString& path, const QStringList& headers) {
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    if (!workbook)
        return false;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    for (int column = 0; column < headers.size(); ++column) {
        worksheet_write_string(sheet, 0, lxw_col_t(column), headers.at(column).toUtf8().constData(), bold);
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), 12, nullptr);
    }
    // Closing is what writes the file and frees the workbook with its sheet and format, so a
    // folder that can't be written to shows up here.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

} // namespace

QStringList WriteImportTemplates(const QString& folder, const QStringList& subjects, QString* error) {
    const auto headersOf = [](std::initializer_list<ColumnMeaning> meanings) {
        QStringList headers;
        for (const ColumnMeaning meaning : meanings)
            headers.append(RoleText({meaning, {}}));
        return headers;
    };
    const QStringList student =
        headersOf({ColumnMeaning::StudentNumber, ColumnMeaning::StudentName, ColumnMeaning::ClassName});
    // With the subjects 语文 and 数学 the last file gets five columns: three for the student, then one
    // for each subject.
    const std::pair<QString, QStringList> templates[] = {
        {QObject::tr("学生名单模板.xlsx"), student},
        {QObject::tr("成绩模板(每行一个科目).xlsx"),
         student + headersOf({ColumnMeaning::Subject, ColumnMeaning::Coursework, ColumnMeaning::Exam,
                              ColumnMeaning::Ratio, ColumnMeaning::Term})},
        {QObject::tr("成绩模板(每列一个科目).xlsx"), student + subjects},
    };
    QStringList written;
    for (const auto& [name, headers] : templates) {
        const QString path = QDir(folder).filePath(name);
        if (!writeHeaderRow(path, headers)) {
            *error = QObject::tr("不能写入“%1”").arg(path);
            return written;
        }
        written.append(path);
    }
    return written;
}
