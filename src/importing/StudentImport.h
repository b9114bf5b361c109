#pragma once
// Writing the rows of a student list that the dry run accepted: new classes, new students and
// changed names or classes, all in one transaction.

#include <functional>

class clsCurrentDb;
struct ImportReport;

struct StudentImportResult {
    int addedStudents = 0;
    int changedStudents = 0;
    int addedClasses = 0;
};

// Writes every 新增 and 修改 row of `report` (a student list); 错误 rows are left out, so the
// caller decides whether they stop the import. A student changed by someone else since the dry
// run stops it with a ConflictError; any DbError leaves the database as it was. `afterRow` is
// called after each written row (a test fails the transaction from it).
StudentImportResult WriteStudentImport(clsCurrentDb& db, const ImportReport& report,
                                       const std::function<void(int written)>& afterRow = {});
