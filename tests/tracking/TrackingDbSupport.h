#pragma once

#include "tracking/TrackingTestSupport.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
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

// Counts what every SQLite connection of the process does with its files
// while it is alive: bytes read and write transactions committed (each takes
// the exclusive lock once). Shows a full table scan or one transaction per
// row without timing anything.
class CountingVfs {
public:
    CountingVfs() {
        instance() = this;
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "counting";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = real_;
        vfs_.xOpen = &CountingVfs::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~CountingVfs() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
        instance() = nullptr;
    }
    CountingVfs(const CountingVfs&) = delete;
    CountingVfs& operator=(const CountingVfs&) = delete;

    std::atomic<uint64_t> bytesRead{0};
    std::atomic<uint64_t> writeTransactions{0};

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };

    // Files opened while it lived may outlast it: they count nothing then.
    static std::atomic<CountingVfs*>& instance() {
        static std::atomic<CountingVfs*> vfs{nullptr};
        return vfs;
    }
    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        static const sqlite3_io_methods methods = {
            1,
            [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
            [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
                if (CountingVfs* vfs = instance()) vfs->bytesRead += static_cast<uint64_t>(amount);
                return real(f)->pMethods->xRead(real(f), data, amount, offset);
            },
            [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
                return real(f)->pMethods->xWrite(real(f), data, amount, offset);
            },
            [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
            [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
            [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
            [](sqlite3_file* f, int lock) {
                const int result = real(f)->pMethods->xLock(real(f), lock);
                CountingVfs* vfs = instance();
                if (vfs && lock == SQLITE_LOCK_EXCLUSIVE && result == SQLITE_OK) ++vfs->writeTransactions;
                return result;
            },
            [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
            [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
            [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
            [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
            [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        auto* inner = static_cast<sqlite3_vfs*>(vfs->pAppData);
        auto* wrapper = reinterpret_cast<File*>(file);
        wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
        const int result = inner->xOpen(inner, name, wrapper->real, flags, outFlags);
        wrapper->base.pMethods = wrapper->real->pMethods ? &methods : nullptr;
        return result;
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_;
};
