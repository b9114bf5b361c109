-- Schema version 4: the failed logins in a row of each user name, so that the limit of ten holds
-- across starts of the program and across workstations. lockeduntil is seconds since 1970 (UTC).
CREATE TABLE tblloginfailure (
    username    citext NOT NULL PRIMARY KEY,
    failures    integer NOT NULL,
    lockeduntil bigint
);
