#pragma once
// The score history of the shared session as short texts, oldest first:
// "SOURCE USER 学号 科目 old → new", each value list "平时/考试/比率/期评" with "-" for null.

#include <QStringList>

QStringList HistoryLineTexts();
