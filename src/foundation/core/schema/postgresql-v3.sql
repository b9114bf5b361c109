-- Schema version 3: the rules a subject's scores are analysed by. An empty line takes its share
-- of 满分 (85 %, 60 %, 40 %); a subject without a row has 满分 100.
CREATE TABLE tblsubjectrule (
    subjectid integer PRIMARY KEY,
    满分      double precision,
    优秀线    double precision,
    及格线    double precision,
    低分线    double precision
);
