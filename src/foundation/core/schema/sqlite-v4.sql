-- Schema version 4: the failed logins in a row of each user name, so that the limit of ten holds
-- across starts of the program and across workstations. LockedUntil is seconds since 1970 (UTC).
CREATE TABLE tblLoginFailure (
    UserName    TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Failures    INTEGER NOT NULL,
    LockedUntil INTEGER
);
