-- Schema version 2: the history of every score change the program makes. Each line holds a hash
-- of its content and of the line before it, so that a line removed or altered afterwards shows.
CREATE TABLE tblScoreHistory (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    ChangedAt     TEXT NOT NULL,
    ChangedLocal  TEXT,
    UserName      TEXT,
    Source        TEXT NOT NULL,
    BatchNo       INTEGER,
    StudentID     INTEGER,
    学号          TEXT,
    名字          TEXT,
    SubjectID     INTEGER,
    科目          TEXT,
    OldPsRepair   REAL,
    OldMark       REAL,
    OldPer        REAL,
    OldRepairMark REAL,
    NewPsRepair   REAL,
    NewMark       REAL,
    NewPer        REAL,
    NewRepairMark REAL,
    Note          TEXT,
    PrevHash      TEXT,
    Hash          TEXT NOT NULL
);
CREATE INDEX ixScoreHistoryStudentSubject ON tblScoreHistory (StudentID, SubjectID)
