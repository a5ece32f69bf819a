#pragma once

#include "tracking/TrackingTestSupport.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A plain connection for setting up and checking a database beside the code
// under test.
class SqliteFixture {
public:
    explicit SqliteFixture(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
        sqlite3_busy_timeout(db, 5000);  // the code under test may be writing at the same time
    }
    ~SqliteFixture() { sqlite3_close(db); }

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(text + " in " + sql);
        }
    }
    void execFile(const std::string& path) { exec(readFile(path)); }

    // Every row of the query, each column as text ("NULL" for NULL), joined by '|'.
    std::vector<std::string> rows(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in " + sql);
        }
        std::vector<std::string> out;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (column) row += "|";
                const unsigned char* text = sqlite3_column_text(statement, column);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            out.push_back(row);
        }
        sqlite3_finalize(statement);
        return out;
    }
    std::string value(const std::string& sql) {
        auto all = rows(sql);
        return all.empty() ? "" : all.front();
    }

    sqlite3* db = nullptr;
};

// A file of tests/data, found through ORVANE_TEST_DATA as ctest sets it.
inline std::string fixturePath(const std::string& name) {
    const char* dir = std::getenv("ORVANE_TEST_DATA");
    return std::string(dir ? dir : "../data") + "/" + name;
}

// A fresh BaseStation file at `path`, tables only.
inline void makeBaseStationDb(const std::string& path) {
    SqliteFixture(path).execFile(fixturePath("basestation.sql"));
}
