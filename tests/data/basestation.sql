-- The BaseStation layout as far as Orvane reads and writes it: the four tables
-- and the columns it names. Tests build fresh databases from this file; the
-- program itself never creates a table.
CREATE TABLE Locations (
    LocationID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    LocationName VARCHAR(20) NOT NULL,
    Latitude REAL NOT NULL,
    Longitude REAL NOT NULL,
    Altitude REAL NOT NULL
);
CREATE TABLE Sessions (
    SessionID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    LocationID INTEGER NOT NULL,
    StartTime DATETIME NOT NULL,
    EndTime DATETIME
);
CREATE TABLE Aircraft (
    AircraftID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    FirstCreated DATETIME NOT NULL,
    LastModified DATETIME NOT NULL,
    ModeS VARCHAR(6) NOT NULL UNIQUE,
    ModeSCountry VARCHAR(24),
    Country VARCHAR(24),
    Registration VARCHAR(20),
    Manufacturer VARCHAR(60),
    ICAOTypeCode VARCHAR(10),
    Type VARCHAR(40),
    SerialNo VARCHAR(30),
    PopularName VARCHAR(20),
    GenericName VARCHAR(20),
    AircraftClass VARCHAR(20),
    Engines VARCHAR(40),
    OwnershipStatus VARCHAR(10),
    RegisteredOwners VARCHAR(100),
    MTOW VARCHAR(20),
    YearBuilt VARCHAR(4),
    UserNotes VARCHAR(300),
    UserTag VARCHAR(5),
    InfoUrl VARCHAR(150),
    OperatorFlagCode VARCHAR(20)
);
CREATE TABLE Flights (
    FlightID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    SessionID INTEGER NOT NULL,
    AircraftID INTEGER NOT NULL,
    StartTime DATETIME NOT NULL,
    EndTime DATETIME,
    Callsign VARCHAR(20),
    NumPosMsgRec INTEGER,
    NumADSBMsgRec INTEGER,
    NumModeSMsgRec INTEGER,
    NumIDMsgRec INTEGER,
    NumSurPosMsgRec INTEGER,
    NumAirPosMsgRec INTEGER,
    NumAirVelMsgRec INTEGER,
    NumSurAltMsgRec INTEGER,
    NumSurIDMsgRec INTEGER,
    NumAirToAirMsgRec INTEGER,
    NumAirCallRepMsgRec INTEGER,
    FirstIsOnGround BOOLEAN NOT NULL DEFAULT 0,
    LastIsOnGround BOOLEAN NOT NULL DEFAULT 0,
    FirstLat REAL,
    LastLat REAL,
    FirstLon REAL,
    LastLon REAL,
    FirstGroundSpeed REAL,
    LastGroundSpeed REAL,
    FirstAltitude INTEGER,
    LastAltitude INTEGER,
    FirstVerticalRate INTEGER,
    LastVerticalRate INTEGER,
    FirstTrack REAL,
    LastTrack REAL,
    FirstSquawk INTEGER,
    LastSquawk INTEGER,
    HadAlert BOOLEAN NOT NULL DEFAULT 0,
    HadEmergency BOOLEAN NOT NULL DEFAULT 0,
    HadSpi BOOLEAN NOT NULL DEFAULT 0
);
