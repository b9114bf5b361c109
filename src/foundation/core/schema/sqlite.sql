-- Quorvane database, schema version 1. Text columns compare without regard to case, as the
-- school's older files did.
CREATE TABLE tblUser (
    UserName  TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Password  TEXT,
    UserID    INTEGER,
    UserLevel INTEGER
);
CREATE TABLE tblClass (
    ID       INTEGER PRIMARY KEY AUTOINCREMENT,
    班级名称 TEXT COLLATE NOCASE
);
CREATE TABLE tblSubject (
    ID   INTEGER PRIMARY KEY AUTOINCREMENT,
    科目 TEXT COLLATE NOCASE
);
CREATE TABLE tblStudent (
    ID      INTEGER PRIMARY KEY AUTOINCREMENT,
    学号    TEXT COLLATE NOCASE,
    名字    TEXT COLLATE NOCASE,
    ClassID INTEGER
);
CREATE TABLE tblExam (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    SubjectID  INTEGER,
    StudentID  INTEGER,
    psRepair   REAL,
    Mark       REAL,
    RepairMark REAL,
    Per        REAL
);
CREATE TABLE tblPy (
    id   TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Note TEXT
);
CREATE VIEW qryExam AS
    SELECT tblStudent.学号       AS 学号,
           tblStudent.名字       AS 名字,
           tblSubject.科目       AS 科目,
           tblClass.班级名称     AS 班级名称,
           tblExam.psRepair      AS 平时成绩,
           tblExam.Mark          AS 考试成绩,
           tblExam.RepairMark    AS 期评成绩
    FROM tblExam
    INNER JOIN tblStudent ON tblStudent.ID = tblExam.StudentID
    INNER JOIN tblSubject ON tblSubject.ID = tblExam.SubjectID
    INNER JOIN tblClass   ON tblClass.ID = tblStudent.ClassID;
CREATE UNIQUE INDEX ixExamStudentSubject ON tblExam (StudentID, SubjectID);
CREATE INDEX ixStudentClass ON tblStudent (ClassID);
CREATE INDEX ixStudentNumber ON tblStudent (学号);
CREATE INDEX ixClassName ON tblClass (班级名称);
CREATE INDEX ixSubjectName ON tblSubject (科目);
PRAGMA user_version = 1;
