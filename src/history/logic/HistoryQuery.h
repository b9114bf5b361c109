#pragma once
// The statement that lists history lines for the viewer, its export and the admin tool: the
// filters the user chose, newest first, one column per shown field.

#include <QDate>
#include <QString>
#include <QVariantList>

struct HistoryFilter {
    QString className; // the student's class now
    QString subjectName;
    QString studentNo;
    QString userName;
    QString source;
    QDate from; // local dates, both included; null: open
    QDate to;
};

struct HistoryStatement {
    QString statement;
    QVariantList parameters;
};

// Empty texts filter nothing.
HistoryStatement HistoryQuery(const HistoryFilter& filter);
