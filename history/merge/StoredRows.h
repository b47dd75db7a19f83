// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An account's stored transactions in the merge's order (hash, key), read
// in blocks of hash ranges on helper threads, each through a read-only
// connection of its own, while the merge's thread compares and writes.
//
// Those connections see what was last committed. The merge holds the write
// lock from its start, so that is just what it saw at its start, and none
// of its own writes. Without WAL a reader would hold up the writer, so then
// the blocks are read through the merge's own connection on its thread,
// each range before the walk reaches it: a write lands only in a range that
// has been read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "history/merge/BlockStream.h"
#include "history/merge/BlockTexts.h"
#include "history/store/Sqlite.h"

namespace zelminor {

struct StoredRow {
    std::int64_t hash, id;
    std::uint8_t status;
    bool present;  // seen by the account's last download
    bool gone;     // reported gone, not seen since
    std::optional<std::int64_t> commission, revenue, day, programId;
    std::optional<std::int64_t> cellsHash;  // none for a row stored before there were any
    std::uint8_t rounded;                   // its amounts rounded to cents when they were read
    std::optional<bool> paid;               // none where the report did not say
    std::string_view key, word, subId, number;
};

// The columns a stored row is read from, for storedRowAt.
inline constexpr const char* kStoredRowColumns =
    "key_hash, tx_key, status, status_word, commission_cents, revenue_cents, day, program_id, sub_id, "
    "last_seen IS NULL, gone_download IS NULL, coalesce(number, tx_key), id, cells_hash, rounded_amounts, paid";
// The statement's row; its texts are valid until the statement moves on.
StoredRow storedRowAt(const Statement& statement);

class StoredRowStream {
public:
    // expectedRows (the report's) sets the ranges' size.
    StoredRowStream(SqliteDb& writer, std::int64_t accountId, std::size_t expectedRows);
    ~StoredRowStream();
    // The next stored row, or nullptr at the end; valid until the next call.
    const StoredRow* next() { return blocks_.next(); }

private:
    struct Block {
        std::vector<StoredRow> rows;
        BlockTexts<4> texts;  // key, word, sub-id, number
        void makeViews();
    };
    struct Reader {
        std::unique_ptr<SqliteDb> db;  // null: the writer's own
        std::optional<Statement> select;
    };
    void read(std::size_t range, Block& block);
    std::unique_ptr<Reader> takeReader();
    void giveBack(std::unique_ptr<Reader> reader);

    SqliteDb& writer_;
    std::int64_t accountId_;
    std::uint32_t ranges_;
    bool ownConnections_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Reader>> readers_;
    BlockStream<Block> blocks_;
};

}  // namespace zelminor
