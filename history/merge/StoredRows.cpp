// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/merge/StoredRows.h"

#include <algorithm>
#include <limits>
#include <string>

#include "history/store/HistoryStore.h"

namespace zelminor {

namespace {

// Splits the signed 64-bit hashes into equal ranges and reads an account's stored rows one range
// at a time. The constructor picks the number of ranges and who reads them; for each range read()
// borrows a Reader from the pool readers_, fills the block and gives the Reader back, with
// readersMutex_ guarding the pool. The ranges ascend and each is sorted, so the blocks one after
// another keep the (hash, key) order.
constexpr std::size_t kRowsPerRange = 4096;
constexpr std::uint32_t kMaxRanges = 1u << 16;

// Two helpers keep ahead of the merge's thread; each reads its ranges
// through one connection.
constexpr unsigned kMaxHelpers = 2;

// The i-th of n equal ranges of the signed 64-bit hashes: [first, last].
std::int64_t rangeStart(std::uint32_t i, std::uint32_t n) {
    // i << 64 needs the 128 bits. For n = 2, i = 1 gives 2^63, which the flipped top bit turns
    // into 0; i = 0 gives the smallest signed value.
    const auto u = static_cast<std::uint64_t>((static_cast<unsigned __int128>(i) << 64) / n);
    return static_cast<std::int64_t>(u ^ (std::uint64_t{1} << 63));  // unsigned order onto signed order
}

std::int64_t rangeLast(std::uint32_t i, std::uint32_t n) {
    // The last range has no next start: its quotient 2^64 would be cut to 0, and taking 1 off the
    // result would overflow.
    return i + 1 == n ? std::numeric_limits<std::int64_t>::max() : rangeStart(i + 1, n) - 1;
}

bool inWalMode(SqliteDb& db) {
    Statement s = db.prepare("PRAGMA journal_mode");
    return s.step() && s.text(0) == "wal";
}

const std::string kSelect = std::string("SELECT ") + kStoredRowColumns +
                            " FROM transactions WHERE account_id = ?1 AND key_hash BETWEEN ?2 AND ?3 "
                            "ORDER BY key_hash, tx_key";

}  // namespace

// 10000 expected rows make 2 ranges; fewer than 8192 make one, read through the writer. blocks_ is
// declared last, so the pool and the mutex exist before it and outlive it.
StoredRowStream::StoredRowStream(SqliteDb& writer, std::int64_t accountId, std::size_t expectedRows)
    : writer_(writer),
      accountId_(accountId),
      ranges_(static_cast<std::uint32_t>(std::clamp<std::size_t>(expectedRows / kRowsPerRange, 1, kMaxRanges))),
      ownConnections_(ranges_ >= 2 && availableCores() >= 2 && inWalMode(writer)),
      blocks_(ownConnections_ ? kMaxHelpers : 0, ranges_,
              [this](std::size_t range, Block& block) { read(range, block); }) {}

StoredRowStream::~StoredRowStream() = default;

std::unique_ptr<StoredRowStream::Reader> StoredRowStream::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!readers_.empty()) {
            auto reader = std::move(readers_.back());
            readers_.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<Reader>();
    if (ownConnections_) {
        reader->db = openHistoryForReading(writer_.file());
        if (!reader->db)
            throw HistoryError(SQLITE_CANTOPEN, "Verlauf \"" + writer_.file().string() +
                                                    "\": Lesen fehlgeschlagen. Die Datei kann nicht geöffnet werden.");
        // Each range is read once, in order: a small cache does.
        reader->db->exec("PRAGMA cache_size=-1024");
    }
    reader->select.emplace((reader->db ? *reader->db : writer_).prepare(kSelect));
    return reader;
}

void StoredRowStream::giveBack(std::unique_ptr<Reader> reader) {
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(reader));
}

// If a step throws, the reader is destroyed and not given back, so the pool holds only statements
// that were reset and can be bound again.
void StoredRowStream::read(std::size_t range, Block& block) {
    block.rows.clear();
    block.texts.clear();
    std::unique_ptr<Reader> reader = takeReader();
    Statement& s = *reader->select;
    s.bind(1, accountId_)
        .bind(2, rangeStart(static_cast<std::uint32_t>(range), ranges_))
        .bind(3, rangeLast(static_cast<std::uint32_t>(range), ranges_));
    while (s.step()) {
        const StoredRow& row = block.rows.emplace_back(storedRowAt(s));
        block.texts.add({row.key, row.word, row.subId, row.number});
    }
    // Ends the read, so that nothing holds the old state past this range.
    s.reset();
    giveBack(std::move(reader));
}

StoredRow storedRowAt(const Statement& s) {
    // The numbers are positions in kStoredRowColumns, the order is StoredRow's: a change to either
    // must be made here too.
    return {s.integer(0),
            s.integer(12),
            static_cast<std::uint8_t>(s.integer(2)),
            s.integer(9) != 0,
            s.integer(10) == 0,
            s.optInteger(4),
            s.optInteger(5),
            s.optInteger(6),
            s.optInteger(7),
            s.optInteger(13),
            static_cast<std::uint8_t>(s.integer(14)),
            s.isNull(15) ? std::nullopt : std::optional<bool>(s.integer(15) == 1),
            s.text(1),
            s.text(3),
            s.text(8),
            s.text(11)};
}

void StoredRowStream::Block::makeViews() {
    // The views storedRowAt gave ended with the statement's next step. The order here must be that
    // of texts.add in read().
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto v = texts.views(i);
        rows[i].key = v[0], rows[i].word = v[1], rows[i].subId = v[2], rows[i].number = v[3];
    }
}

}  // namespace zelminor
