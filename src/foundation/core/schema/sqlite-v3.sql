-- Schema version 3: the rules a subject's scores are analysed by. An empty line takes its share
-- of 满分 (85 %, 60 %, 40 %); a subject without a row has 满分 100.
CREATE TABLE tblSubjectRule (
    SubjectID INTEGER PRIMARY KEY,
    满分      REAL,
    优秀线    REAL,
    及格线    REAL,
    低分线    REAL
);
