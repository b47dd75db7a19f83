// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "history/Schema.h"
#include "text/TextFile.h"

namespace zelminor {

namespace {

void configure(SqliteDb& db, bool readOnly) {
    db.check(sqlite3_busy_timeout(db.handle(), HistoryStore::kBusyTimeoutMs), "Öffnen");
    // Reading the version reads the file's header: a file that is no database
    // fails here, and one of a later program is refused before anything is set.
    refuseLaterVersion(db);
    if (!readOnly) db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-16384");
}

void createPrivate(const std::filesystem::path& file) {
    ensureFolder(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);  // otherwise SQLite's own open says why
}

}  // namespace

std::filesystem::path damagedName(const std::filesystem::path& file, std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    return file.parent_path() / (file.filename().string() + ".beschädigt-" + stamp);
}

HistoryStore::HistoryStore(std::filesystem::path file) : file_(std::move(file)) {
    try {
        open();
    } catch (const HistoryError& e) {
        if (!e.damaged()) throw;
        replaceDamaged();
    }
}

void HistoryStore::open() {
    db_.reset();
    createPrivate(file_);
    auto db = std::make_unique<SqliteDb>(file_);
    configure(*db, false);
    migrate(*db);
    db_ = std::move(db);
}

void HistoryStore::replaceDamaged() {
    db_.reset();
    std::filesystem::path aside = damagedName(file_, std::time(nullptr));
    for (int i = 2; std::filesystem::exists(aside); ++i)
        aside = damagedName(file_, std::time(nullptr)).string() + "-" + std::to_string(i);
    if (::rename(file_.c_str(), aside.c_str()) != 0)
        throw HistoryError(SQLITE_CANTOPEN, "Die beschädigte Verlaufsdatenbank \"" + file_.string() +
                                                "\" kann nicht umbenannt werden. " + systemErrorText(errno));
    // Its journal files belong to it; they go with it.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = file_.string() + suffix;
        if (::access(from.c_str(), F_OK) == 0) ::rename(from.c_str(), (aside.string() + suffix).c_str());
    }
    movedAside_ = aside;
    open();
}

std::unique_ptr<SqliteDb> openHistoryForReading(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    auto db = std::make_unique<SqliteDb>(file, true);
    configure(*db, true);
    if (db->queryInt("PRAGMA user_version") < latestSchemaVersion()) return nullptr;  // the next merge migrates it
    return db;
}

}  // namespace zelminor
