-- Schema version 6: the history numbers its lines by the table's own row number. The program never
-- deletes a line, so the newest number is never given out twice, and a save no longer also
-- writes the counter that AUTOINCREMENT keeps in sqlite_sequence.
ALTER TABLE tblScoreHistory RENAME TO tblScoreHistoryV2;
CREATE TABLE tblScoreHistory (
    id            INTEGER PRIMARY KEY,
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
INSERT INTO tblScoreHistory (id, ChangedAt, ChangedLocal, UserName, Source, BatchNo, StudentID, 学号, 名字,
    SubjectID, 科目, OldPsRepair, OldMark, OldPer, OldRepairMark, NewPsRepair, NewMark, NewPer, NewRepairMark, Note,
    PrevHash, Hash)
SELECT id, ChangedAt, ChangedLocal, UserName, Source, BatchNo, StudentID, 学号, 名字, SubjectID, 科目, OldPsRepair,
    OldMark, OldPer, OldRepairMark, NewPsRepair, NewMark, NewPer, NewRepairMark, Note, PrevHash, Hash
FROM tblScoreHistoryV2 ORDER BY id;
DROP TABLE tblScoreHistoryV2;
CREATE INDEX ixScoreHistoryStudentSubject ON tblScoreHistory (StudentID, SubjectID)
