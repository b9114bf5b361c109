#pragma once
// The first history line of every score a database held before it had a history: without it, verify
// would take each of them for a score added beside the program right after the upgrade.

class clsCurrentDb;

// Makes the upgrade that creates the history table write the baseline. The program calls it once
// at start, before it opens a database.
void InstallHistoryUpgradeSteps();

// One line (source "数据库升级") for every score row, chained after the newest line, with the
// student's and subject's names as they are now. The caller holds the transaction. Throws DbError.
void WriteUpgradeBaseline(clsCurrentDb& db);
