// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/merge/TransactionKeys.h"

#include <algorithm>
#include <array>
#include <utility>

#include "history/merge/HashMix.h"

namespace zelminor {

namespace {

std::uint64_t fnv1a(std::string_view s, std::uint64_t h = 0xcbf29ce484222325ULL) {
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h;
}

// The fields of a row as one hash; a separator keeps "a;bc" and "ab;c" apart.
std::uint64_t lineHash(const ResultTable& table, int row) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (int c = 0; c < table.columnCount() + 1; ++c) h = fnv1a(table.cell(c, row), fnv1a("\x1f", h));
    return mix64(h);
}

// Entries in the order of their hash, stably (equal hashes stay in row
// order): a radix sort over 11-bit digits, six passes of the hash as an
// unsigned number whose order is the signed one's. A million entries take a
// third of std::sort's time; a small report's few entries are sorted
// before the radix's counts would be cleared.
void sortByHash(std::vector<KeyEntry>& entries) {
    if (entries.size() <= 64) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const KeyEntry& a, const KeyEntry& b) { return a.hash < b.hash; });
        return;
    }
    constexpr int kBits = 11, kPasses = 6;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    const auto digit = [](const KeyEntry& e, int pass) {
        const std::uint64_t u = static_cast<std::uint64_t>(e.hash) ^ (std::uint64_t{1} << 63);
        return static_cast<std::size_t>((u >> (pass * kBits)) & (kBuckets - 1));
    };
    std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
    for (auto& c : counts) c.fill(0);
    for (const KeyEntry& e : entries)
        for (int p = 0; p < kPasses; ++p) ++counts[p][digit(e, p)];
    std::vector<KeyEntry> other(entries.size());
    for (int p = 0; p < kPasses; ++p) {
        std::size_t at = 0;
        for (std::size_t& c : counts[p]) at += std::exchange(c, at);
        for (const KeyEntry& e : entries) other[counts[p][digit(e, p)]++] = e;
        entries.swap(other);
    }
}

}  // namespace

std::int64_t keyHash(std::string_view key) { return static_cast<std::int64_t>(mix64(fnv1a(key))); }

TransactionKeys transactionKeys(const ResultTable& table, int firstRow, int endRow, int numberColumn,
                                const CellsHasher* cells) {
    TransactionKeys keys;
    keys.table = &table;
    keys.numberColumn = numberColumn;
    auto& entries = keys.entries;
    entries.reserve(static_cast<std::size_t>(std::max(0, endRow - firstRow)));
    const auto number = [&](int row) { return numberColumn >= 0 ? table.cell(numberColumn, row) : std::string_view{}; };
    // In row order, the table's own: the fingerprints cost no read from all over it.
    for (int row = firstRow; row < endRow; ++row) {
        const std::string_view n = number(row);
        entries.push_back({keyHash(n), row, KeyEntry::kNone, cells ? (*cells)(table, row, n) : 0});
    }
    const auto byKey = [&](const KeyEntry& a, const KeyEntry& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        const int c = keys.key(a).compare(keys.key(b));
        return c != 0 ? c < 0 : a.row < b.row;
    };
    sortByHash(entries);
    // Equal hashes of different keys (rare) still go by their key.
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].hash == entries[i].hash) ++j;
        if (j - i > 1)
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(i),
                      entries.begin() + static_cast<std::ptrdiff_t>(j), byKey);
        i = j;
    }

    // Rows whose number is empty or repeated are keyed by their line. An
    // empty number has the empty text's hash: only then is the cell read,
    // which in key order would be a read from anywhere in the table.
    const std::int64_t emptyHash = keyHash({});
    std::vector<std::pair<std::uint64_t, std::size_t>> byLine;  // (line hash, entry)
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        while (j < entries.size() && entries[j].hash == entries[i].hash && keys.key(entries[j]) == keys.key(entries[i]))
            ++j;
        if (j - i > 1 || (entries[i].hash == emptyHash && number(entries[i].row).empty()))
            for (std::size_t k = i; k < j; ++k) byLine.emplace_back(lineHash(table, entries[k].row), k);
        i = j;
    }
    if (byLine.empty()) return keys;
    // The same line more than once: its occurrences in row order.
    std::sort(byLine.begin(), byLine.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : entries[a.second].row < entries[b.second].row;
    });
    keys.synthesized.reserve(byLine.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t occurrence = 0;
    for (std::size_t i = 0; i < byLine.size(); ++i) {
        const std::uint64_t h = byLine[i].first;
        occurrence = i > 0 && byLine[i - 1].first == h ? occurrence + 1 : 1;
        std::string key = "#";
        for (int shift = 60; shift >= 0; shift -= 4) key += kHex[(h >> shift) & 15];
        key += "-" + std::to_string(occurrence);
        KeyEntry& e = entries[byLine[i].second];
        e.synth = static_cast<std::uint32_t>(keys.synthesized.size());
        e.hash = keyHash(key);
        if (cells) e.cells = (*cells)(table, e.row, key);
        keys.synthesized.push_back(std::move(key));
    }
    // The numbered rows are still in order: only the line-keyed ones are
    // sorted anew and merged in.
    const auto split = std::stable_partition(entries.begin(), entries.end(),
                                             [](const KeyEntry& e) { return e.synth == KeyEntry::kNone; });
    std::sort(split, entries.end(), byKey);
    std::inplace_merge(entries.begin(), split, entries.end(), byKey);
    return keys;
}

}  // namespace zelminor
