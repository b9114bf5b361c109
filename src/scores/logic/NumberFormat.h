#pragma once
// Numbers as the score windows show and read them: the general number form, the term score and
// the checks of a typed score.

#include "ScoreWrite.h"

#include <QString>
#include <QVariant>
#include <optional>

// At most 15 significant digits, no trailing zeros, a point only when there are decimals:
// 87, 89.2 (not 89.19999999999999), 78.3333333333333, 0.666666666666667; 1E-05 for tiny values.
QString GeneralNumber(double value);
// A value read from the database: a number in the general form, a text as it is, nothing as "".
QString GeneralValueText(const QVariant& value);

// c × r + e × (1 − r), not rounded.
double TermScore(double coursework, double exam, double ratio);

// A number as typed into a score field: blanks around it, an optional sign, ASCII digits and at
// most one decimal point. Anything else (empty, "1.2.3", "8O", "1e3") is no number.
std::optional<double> ParseNumberText(const QString& text);

enum class ScoreEntryField { None, Coursework, Exam, Ratio };

struct ScoreEntry {
    double coursework = 0;
    double exam = 0;
    double ratio = 0;
    double term = 0;
    QString termText; // the term score in the general form, as shown and stored
};

// Either a checked entry, or the field to correct and the message that says why.
struct ScoreEntryCheck {
    std::optional<ScoreEntry> entry;
    ScoreEntryField field = ScoreEntryField::None;
    QString message;
};

// Both scores must be numbers and the ratio a number from 0 to 1 (0.3 for 30 %).
ScoreEntryCheck CheckScoreEntry(const QString& coursework, const QString& exam, const QString& ratio);

// "平时成绩 80,考试成绩 90,期评成绩 87,比率 0.3"
QString ScoreValuesText(const ScoreValues& score);
