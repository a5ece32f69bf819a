-- A flight-routes database: the one table and the columns Orvane reads.
CREATE TABLE FlightRoute (flight VARCHAR(10) NOT NULL, route VARCHAR(100), updatetime DATETIME NOT NULL);
INSERT INTO FlightRoute VALUES ('ELY001', 'LLBG-EGLL', '2020-01-01 00:00:00');
INSERT INTO FlightRoute VALUES ('ELY001', 'LLBG-KJFK', '2022-06-01 00:00:00');
INSERT INTO FlightRoute VALUES ('ELY002', NULL, '2022-06-01 00:00:00');
