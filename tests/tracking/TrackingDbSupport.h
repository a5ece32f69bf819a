#pragma once

#include "tracking/TrackingTestSupport.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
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

// Stands between every SQLite connection of the process and the default VFS
// while it is alive (the one such layer at a time), and lets a test see or
// change what the connections do with their files. Files opened while it
// lived may outlast it: they pass straight through then.
class ShimVfs {
public:
    ShimVfs(const ShimVfs&) = delete;
    ShimVfs& operator=(const ShimVfs&) = delete;

protected:
    // One open file: the default VFS's file behind it, and its name (empty
    // for a temporary file).
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        std::string* name;
        int flags;
    };

    explicit ShimVfs(const char* name) {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = name;
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = real_;
        vfs_.xOpen = &ShimVfs::open;
        vfs_.xDelete = [](sqlite3_vfs* vfs, const char* name, int syncDir) {
            ShimVfs* shim = instance();
            return shim ? shim->remove(name, syncDir) : inner(vfs)->xDelete(inner(vfs), name, syncDir);
        };
        vfs_.xGetLastError = [](sqlite3_vfs* vfs, int size, char* text) {
            ShimVfs* shim = instance();
            return shim ? shim->lastError(size, text) : inner(vfs)->xGetLastError(inner(vfs), size, text);
        };
        instance() = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    virtual ~ShimVfs() {
        instance() = nullptr;
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }

    // What the layer does; by default what the default VFS does.
    virtual void opened(File&) {}
    virtual int read(File& f, void* data, int amount, sqlite3_int64 offset) {
        return f.real->pMethods->xRead(f.real, data, amount, offset);
    }
    virtual int write(File& f, const void* data, int amount, sqlite3_int64 offset) {
        return f.real->pMethods->xWrite(f.real, data, amount, offset);
    }
    virtual int truncate(File& f, sqlite3_int64 size) { return f.real->pMethods->xTruncate(f.real, size); }
    virtual int lock(File& f, int level) { return f.real->pMethods->xLock(f.real, level); }
    virtual int remove(const char* name, int syncDir) { return real_->xDelete(real_, name, syncDir); }
    virtual int lastError(int size, char* text) { return real_->xGetLastError(real_, size, text); }

    sqlite3_vfs* real_;

private:
    static std::atomic<ShimVfs*>& instance() {
        static std::atomic<ShimVfs*> vfs{nullptr};
        return vfs;
    }
    static sqlite3_vfs* inner(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
    static File& file(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return file(f).real; }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        static const sqlite3_io_methods methods = {
            1,
            [](sqlite3_file* f) {
                delete file(f).name;
                return real(f)->pMethods->xClose(real(f));
            },
            [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
                ShimVfs* shim = instance();
                return shim ? shim->read(file(f), data, amount, offset)
                            : real(f)->pMethods->xRead(real(f), data, amount, offset);
            },
            [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
                ShimVfs* shim = instance();
                return shim ? shim->write(file(f), data, amount, offset)
                            : real(f)->pMethods->xWrite(real(f), data, amount, offset);
            },
            [](sqlite3_file* f, sqlite3_int64 size) {
                ShimVfs* shim = instance();
                return shim ? shim->truncate(file(f), size) : real(f)->pMethods->xTruncate(real(f), size);
            },
            [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
            [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
            [](sqlite3_file* f, int level) {
                ShimVfs* shim = instance();
                return shim ? shim->lock(file(f), level) : real(f)->pMethods->xLock(real(f), level);
            },
            [](sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); },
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
        File& wrapper = file(f);
        wrapper.real = reinterpret_cast<sqlite3_file*>(&wrapper + 1);
        wrapper.name = nullptr;
        wrapper.flags = flags;
        const int result = inner(vfs)->xOpen(inner(vfs), name, wrapper.real, flags, outFlags);
        wrapper.base.pMethods = wrapper.real->pMethods ? &methods : nullptr;
        if (!wrapper.real->pMethods) return result;
        wrapper.name = new std::string(name ? name : "");
        if (ShimVfs* shim = instance()) shim->opened(wrapper);
        return result;
    }

    sqlite3_vfs vfs_;
};

// Counts what every SQLite connection of the process does with its files
// while it is alive: bytes read, write transactions committed (each takes
// the exclusive lock once) and locks refused because another connection held
// the file. Shows a full table scan, one transaction per row, or a statement
// waiting for another program's lock, without timing anything.
class CountingVfs : public ShimVfs {
public:
    CountingVfs() : ShimVfs("counting") {}

    std::atomic<uint64_t> bytesRead{0};
    std::atomic<uint64_t> writeTransactions{0};
    std::atomic<uint64_t> refusedLocks{0};

protected:
    int read(File& f, void* data, int amount, sqlite3_int64 offset) override {
        bytesRead += static_cast<uint64_t>(amount);
        return ShimVfs::read(f, data, amount, offset);
    }
    int lock(File& f, int level) override {
        const int result = ShimVfs::lock(f, level);
        if (level == SQLITE_LOCK_EXCLUSIVE && result == SQLITE_OK) ++writeTransactions;
        if (result == SQLITE_BUSY) ++refusedLocks;
        return result;
    }
};

// A disk that fills: the database files (main files and their journals; the
// temporary files are elsewhere) may grow only by the room given, and a write
// past it fails as SQLite's own layer fails on a full disk, with SQLITE_FULL,
// or as a write error whose system error is `errno` (ENOSPC from a layer that
// reports no-space as a write error, EIO for a broken disk).
class QuotaVfs : public ShimVfs {
public:
    struct Failure {
        int result;
        int error;
    };
    static constexpr Failure kFull{SQLITE_FULL, ENOSPC};

    explicit QuotaVfs(Failure failure = kFull) : ShimVfs("quota"), failure_(failure) {}

    // From now on the files may grow by `bytes` more (0: the disk is full).
    void setRoom(int64_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = usedLocked() + bytes;
    }
    // The space comes back.
    void lift() {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = -1;
    }
    std::atomic<uint64_t> refused{0};

protected:
    static bool counted(const File& f) {
        return !f.name->empty() && (f.flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL));
    }
    void opened(File& f) override {
        if (!counted(f)) return;
        sqlite3_int64 size = 0;
        f.real->pMethods->xFileSize(f.real, &size);
        std::lock_guard<std::mutex> lock(mutex_);
        sizes_[*f.name] = size;
    }
    int write(File& f, const void* data, int amount, sqlite3_int64 offset) override {
        if (counted(f)) {
            std::lock_guard<std::mutex> lock(mutex_);
            int64_t& size = sizes_[*f.name];
            const int64_t end = offset + amount;
            if (end > size) {
                if (limit_ >= 0 && usedLocked() + (end - size) > limit_) {
                    ++refused;
                    lastErrno_ = failure_.error;
                    errno = failure_.error;
                    return failure_.result;
                }
                size = end;
            }
        }
        return ShimVfs::write(f, data, amount, offset);
    }
    int truncate(File& f, sqlite3_int64 size) override {
        if (counted(f)) {
            std::lock_guard<std::mutex> lock(mutex_);
            sizes_[*f.name] = size;
        }
        return ShimVfs::truncate(f, size);
    }
    int remove(const char* name, int syncDir) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sizes_.erase(name);
        }
        return ShimVfs::remove(name, syncDir);
    }
    int lastError(int, char*) override { return lastErrno_; }

private:
    // What the counted files take, under mutex_.
    int64_t usedLocked() const {
        int64_t used = 0;
        for (const auto& file : sizes_) used += file.second;
        return used;
    }

    Failure failure_;
    std::mutex mutex_;
    std::map<std::string, int64_t> sizes_;
    int64_t limit_ = -1;  // no limit
    std::atomic<int> lastErrno_{0};
};
