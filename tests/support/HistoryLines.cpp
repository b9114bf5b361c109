/*
 * Reads tblScoreHistory through the shared session in id order and turns each record into one line
 * of text.
 */
#include "HistoryLines.h"

#include "clsCurrentDb.h"

QStringList HistoryLineTexts() {
    const auto rows = CurrentDb().OpenRecordset(QStringLiteral(
        "Select Source, UserName, 学号, 科目, OldPsRepair, OldMark, OldPer, OldRepairMark, NewPsRepair, NewMark, "
        "NewPer, NewRepairMark From tblScoreHistory Order By id"));
    QStringList lines;
    // Formats four columns starting at first: 4 gives the old marks and 8 the new ones, so the
    // column order of the Select matters. A stored 85.0 prints as 85; a zero prints as 0 and stays
    // distinct from null.
    const auto values = [&](int row, int first) {
        QStringList parts;
        for (int field = first; field < first + 4; ++field) {
            const QVariant value = rows->ValueAt(row, field);
            parts << (value.isNull() ? QStringLiteral("-") : QString::number(value.toDouble()));
        }
        return parts.join(QLatin1Char('/'));
    };
    for (int row = 0; row < rows->RecordCount(); ++row)
        lines << QStringLiteral("%1 %2 %3 %4 %5 → %6")
                     .arg(rows->ValueAt(row, 0).toString(), rows->ValueAt(row, 1).toString(),
                          rows->ValueAt(row, 2).toString(), rows->ValueAt(row, 3).toString(), values(row, 4),
                          values(row, 8));
    return lines;
}
