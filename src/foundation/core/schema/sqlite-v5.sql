-- Schema version 5: closed terms. Each term keeps a copy of every score row with the names its
-- student, class and subject had when it was closed, of every comment and of the subject rules,
-- so that renaming or removing anything later leaves the term as it was. The score copy is kept in
-- the order of its key, which is the order a term is closed in: one tree fewer to write.
CREATE TABLE tblTerm (
    ID         INTEGER PRIMARY KEY AUTOINCREMENT,
    学期名称   TEXT NOT NULL COLLATE NOCASE UNIQUE,
    ArchivedAt TEXT NOT NULL,
    ArchivedBy TEXT
);
CREATE TABLE tblTermScore (
    TermID     INTEGER NOT NULL,
    StudentID  INTEGER NOT NULL,
    学号       TEXT COLLATE NOCASE,
    名字       TEXT COLLATE NOCASE,
    ClassID    INTEGER,
    班级名称   TEXT COLLATE NOCASE,
    SubjectID  INTEGER NOT NULL,
    科目       TEXT COLLATE NOCASE,
    psRepair   REAL,
    Mark       REAL,
    Per        REAL,
    RepairMark REAL,
    PRIMARY KEY (TermID, StudentID, SubjectID)
) WITHOUT ROWID;
CREATE INDEX ixTermScoreClassSubject ON tblTermScore (TermID, ClassID, SubjectID);
CREATE INDEX ixTermScoreStudentNumber ON tblTermScore (学号, TermID);
CREATE TABLE tblTermComment (
    TermID INTEGER NOT NULL,
    id     TEXT NOT NULL COLLATE NOCASE,
    Note   TEXT,
    PRIMARY KEY (TermID, id)
);
CREATE TABLE tblTermSubjectRule (
    TermID    INTEGER NOT NULL,
    SubjectID INTEGER NOT NULL,
    满分      REAL,
    优秀线    REAL,
    及格线    REAL,
    低分线    REAL,
    PRIMARY KEY (TermID, SubjectID)
);
-- Each student's 总分 and ranks in a closed term as 学生历次成绩 shows them (over the subjects of
-- the student's class, 年级名次 among every class), in both tie styles (密集: 1, 1, 2). A closed
-- term never changes, so they are computed once when it is closed. A student without any score in
-- the class's subjects has no row.
CREATE TABLE tblTermRank (
    TermID       INTEGER NOT NULL,
    StudentID    INTEGER NOT NULL,
    总分         REAL,
    班名次       INTEGER,
    年级名次     INTEGER,
    密集班名次   INTEGER,
    密集年级名次 INTEGER,
    PRIMARY KEY (TermID, StudentID)
) WITHOUT ROWID
