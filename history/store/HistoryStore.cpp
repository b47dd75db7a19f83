// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/store/HistoryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "history/store/Schema.h"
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

HistoryError refusal(const std::string& what, const std::filesystem::path& file, const std::string& problem,
                     const std::string& remedy) {
    return HistoryError(SQLITE_PERM,
                        what + " „" + file.string() + "“ " + problem + " und wird nicht verwendet. " + remedy);
}

// The history and its companions are the user's own plain files, or the
// program leaves them alone: SQLite would follow a link to wherever it
// points, and another user's file is theirs to read or to break.
// False when the file is not there.
bool checkOwnFile(const std::filesystem::path& file, bool companion) {
    const std::string what = companion ? "Die Datei der Verlaufsdatenbank" : "Die Verlaufsdatenbank";
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return false;  // missing, or SQLite's own open says why
    if (S_ISLNK(st.st_mode))
        throw refusal(what, file, "ist ein symbolischer Verweis",
                      companion ? "Bitte den Verweis löschen." : "Bitte den Verweis durch die Datei selbst ersetzen.");
    if (!S_ISREG(st.st_mode)) throw refusal(what, file, "ist keine gewöhnliche Datei", "Bitte sie dort entfernen.");
    if (st.st_uid != ::geteuid())
        throw refusal(what, file, "gehört einem anderen Benutzer", "Bitte mit chown dem eigenen Benutzer übergeben.");
    return true;
}

std::string modeText(mode_t mode) {
    std::string text = "0000";
    for (int i = 3; i > 0; --i, mode >>= 3) text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
    return text;
}

// SQLite makes the -wal and -shm files with the database's own mode (and
// gives an empty one that mode too, so making them first would not hold):
// a history once set to 0400 left companions no writer could open after it
// was made writable again. A read-only history is refused before SQLite
// opens it, and companions of the user's own with other rights than 0600
// are set back to it. Only a writer insists: a reader of a history on a
// medium it can't change reads it as it is.
void prepareCompanions(const std::filesystem::path& file, bool writer) {
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::filesystem::path companion = file.string() + suffix;
        if (!checkOwnFile(companion, true)) continue;
        struct stat st {};
        if (::lstat(companion.c_str(), &st) != 0 || (st.st_mode & 07777) == 0600) continue;
        int rc = ::fchmodat(AT_FDCWD, companion.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
        // Without /proc the C library can't refuse links itself; it was no link.
        if (rc != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) rc = ::chmod(companion.c_str(), 0600);
        if (rc != 0 && writer) {
            const int err = errno;
            throw HistoryError(SQLITE_PERM, "Die Datei der Verlaufsdatenbank „" + companion.string() +
                                                "“ hat die Rechte " + modeText(st.st_mode & 07777) +
                                                " und kann nicht beschrieben werden (" + systemErrorText(err) +
                                                "). Bitte mit „chmod 600 " + companion.string() +
                                                "“ beschreibbar machen.");
        }
    }
}

// The merge writes the file: one its user made read-only is refused by
// name before SQLite opens it (and makes its companions read-only too).
void checkWritable(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & S_IWUSR)) return;
    throw HistoryError(SQLITE_READONLY, "Die Verlaufsdatenbank „" + file.string() + "“ hat die Rechte " +
                                            modeText(st.st_mode & 07777) +
                                            " und kann nicht beschrieben werden. Bitte mit „chmod 600 " +
                                            file.string() + "“ wieder beschreibbar machen.");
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
    if (checkOwnFile(file_, false)) checkWritable(file_);
    else createPrivate(file_);
    prepareCompanions(file_, true);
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
    if (!checkOwnFile(file, false)) return nullptr;
    prepareCompanions(file, false);
    auto db = std::make_unique<SqliteDb>(file, true);
    configure(*db, true);
    if (db->queryInt("PRAGMA user_version") < latestSchemaVersion()) return nullptr;  // the next merge migrates it
    return db;
}

}  // namespace zelminor
