#pragma once
// The chart hand-off in a test's program folder: the built plotwick copied in beside the
// settings file, as it stands beside Quorvane.

#include "IniFile.h"
#include "ScoreFixture.h"
#include "TestFolder.h"

#include <QFile>
#include <QString>

inline bool CopyPlotwick(const TestFolder& folder) {
    return QFile::copy(QStringLiteral(QUORVANE_BIN_DIR "/plotwick"), folder.file(QStringLiteral("plotwick")));
}

inline QString IniValue(const char* key) {
    return QString::fromStdString(ReadIniValue(key));
}

inline const QStringList kClassOneNumbers = {QStringLiteral("S101"), QStringLiteral("S102"), QStringLiteral("S103"),
                                             QStringLiteral("S104"), QStringLiteral("S105")};

// Class 一班 in 数学 with the coursework scores 55, 60, 72, 88 and 100 (students S101 … S105),
// and one row of 一班 in 语文 and of 二班 in 数学. Needs the fixtures' database.
inline void AddChartSchool() {
    const double coursework[] = {55, 60, 72, 88, 100};
    for (int i = 0; i < kClassOneNumbers.size(); ++i)
        AddScore(QStringLiteral("一班"), QStringLiteral("数学"), kClassOneNumbers[i], coursework[i], 80, 75.5);
    AddScore(QStringLiteral("一班"), QStringLiteral("语文"), kClassOneNumbers[0], 90, 91, 90.7);
    AddScore(QStringLiteral("二班"), QStringLiteral("数学"), QStringLiteral("S201"), 65, Empty(), Empty());
}
