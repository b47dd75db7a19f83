// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/AwinJson.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include <simdjson.h>

#include "report/OrderedWork.h"
#include "text/Error.h"
#include "value/Cents.h"

namespace zelminor {

namespace od = simdjson::ondemand;

namespace {

// Turns a JSON array of transactions into table rows and exact sums per currency, block by block.
// importAwin pulls bytes through a callback, ArrayCutter cuts them at the array's own commas into
// small arrays, readChunk turns each into a batch of rows as a job of OrderedWork, and the calling
// thread stores the results in input order. The jobs share just the parser pool and the separator;
// table, sums and progress stay with the calling thread. A block's rows are stored before its
// failure is thrown, so the transactions ahead of a broken one stay in the table.
Error notAnArray() { return Error("Die Antwort von Awin ist kein JSON-Array von Transaktionen."); }

// The number counts from 1 over the whole input, not within a block, so it leads straight to the
// element in the file.
Error badTransaction(std::uint64_t number) {
    return Error("Die Antwort von Awin ist kein gültiges JSON: Transaktion " + std::to_string(number) +
                 " lässt sich nicht lesen.");
}

// The order must follow AwinColumn, since entry c becomes the heading of column c. A missing entry
// would still compile and leave an empty heading.
constexpr std::string_view kHeader[kAwinColumns] = {
    "Nummer", "Datum",      "Programm",     "Status",          "Provision", "Umsatz",     "Währung",
    "Sub-ID", "Klickdatum", "Validiert am", "Ablehnungsgrund", "Bezahlt",   "Zahlungs-ID"};

// JSON's four white space characters and no others; std::isspace would also take form feeds and
// vertical tabs.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// simdjson's raw token starts at its first character but may run on through the spaces up to the
// next token, so only the end needs trimming. Untrimmed, "5 " would fail in jsonNumberCents.
std::string_view trimmedToken(std::string_view s) {
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Works on decimal digits and a power of ten instead of a double, so no binary fraction creeps in.
// "-3.105" gives digits 3105 and exponent -3, hence shift -1: 310 is kept, the dropped 5 rounds it
// up, and the result is -311 with `rounded` set. On false, `cents` is untouched, but `rounded` may
// already have been written.
bool jsonNumberCents(std::string_view text, std::int64_t& cents, bool& rounded) {
    // -? digits (. digits)? ([eE] [+-]? digits)?, as JSON writes numbers.
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::string digits;  // significant digits, without leading zeros
    std::int64_t exponent = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        if (!digits.empty() || text[i] != '0') digits += text[i];
    }
    // At least one digit must stand before the point, so "", "-" and ".5" are refused.
    if (!any) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        bool fraction = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            fraction = true;
            // A zero ahead of the first significant digit is not stored, yet the exponent still
            // falls for it: "0.005" ends as digits 5 with exponent -3.
            if (!digits.empty() || text[i] != '0') digits += text[i];
            --exponent;
        }
        if (!fraction) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
        std::int64_t e = 0;
        bool expDigits = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            expDigits = true;
            // Further digits are read but ignored once e has six of them, so it stays below
            // 1000000 and cannot overflow, however long the exponent is written.
            if (e < 100000) e = e * 10 + (text[i] - '0');
        }
        if (!expDigits) return false;
        exponent += minus ? -e : e;
    }
    // Anything left over, even a single space, means the text is not one number.
    if (i != text.size()) return false;
    rounded = false;
    // Trailing zeros say nothing: "0.1000" is ten cents, exactly.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        // Each zero taken off is made up for in the exponent: "1200" becomes 12 × 10^2.
        ++exponent;
    }
    // value = digits × 10^exponent; cents = digits × 10^(exponent + 2).
    const std::int64_t shift = exponent + 2;
    std::uint64_t magnitude = 0;
    // The positive maximum bounds both signs, so the negation at the end cannot overflow; the
    // lowest 64-bit value itself is refused.
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (digits.empty()) {
        // Zero in any spelling, such as "0", "-0.00" or "0e5", has no digits left, whatever its
        // exponent.
        magnitude = 0;
    } else if (shift >= 0) {
        // The sum is the number of digits the cents will have. Nineteen digits fit an unsigned
        // 64-bit integer, so the loops below cannot wrap. "1e2" has one digit and shift 4, which
        // makes 10000 cents.
        if (static_cast<std::int64_t>(digits.size()) + shift > 19) return false;
        for (char d : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(d - '0');
        for (std::int64_t k = 0; k < shift; ++k) {
            if (magnitude > kLimit / 10) return false;
            magnitude *= 10;
        }
    } else {
        // Drop -shift digits from the right, rounding half away from zero.
        const std::int64_t keep = static_cast<std::int64_t>(digits.size()) + shift;
        if (keep > 19) return false;
        for (std::int64_t k = 0; k < keep; ++k)
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(digits[static_cast<std::size_t>(k)] - '0');
        rounded = true;  // the significant digits end with a non-zero one, so something is dropped
        const char first = keep >= 0 ? digits[static_cast<std::size_t>(keep)] : '0';
        // The first dropped digit alone decides between down and up. The sign is applied later, so
        // negative amounts round away from zero too.
        if (first >= '5') ++magnitude;
    }
    if (magnitude > kLimit) return false;
    cents = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// Takes no separator: the sums keep their one notation, while the table's amounts follow the
// regional setting.
std::string germanCentsText(AwinCurrencyTotals::Cents cents) { return centsText(cents); }

namespace {

// A block of the array's elements, as an array of its own for the parser.
struct Chunk {
    std::string bytes;  // "[" elements "]" and the parser's padding
    // The JSON text alone, without the padding. readChunk gives the parser this as the length and
    // bytes.size() as the room it may read.
    std::size_t length = 0;
    std::uint64_t firstNumber = 1;  // of its first transaction, counted from 1
};

// The whole result of one job, moved to the storing thread, so that jobs need no lock for rows or
// sums. After a failure the batch still holds the rows ahead of the broken transaction.
struct ChunkRows {
    ResultTable::RowBatch batch;
    std::vector<AwinCurrencyTotals> totals;
    std::uint64_t rounded = 0, unreadable = 0;
    bool failed = false;
    std::uint64_t failedNumber = 0;  // the transaction that did not read
    std::string spare;               // the chunk's buffer, for the next one
};

// What one transaction says, as views into the parser's strings or the input.
struct Transaction {
    // The views hold only until the parser takes its next document or the block's buffer goes, so
    // addRow has to run before either.
    std::string_view id, date, advertiserId, advertiserName, status, commission, commissionCurrency, revenue,
        revenueCurrency, subId, clickDate, validated, declineReason, paymentId;
    bool hasCommission = false, hasRevenue = false;
    int paid = -1;  // -1: not said
};

// A scalar's text: strings unescaped, numbers as written, booleans as
// "true"/"false", null and anything else empty. Ends with simdjson's error
// for a broken value.
simdjson::error_code scalarText(od::value value, std::string_view& out) {
    od::json_type type;
    if (auto e = value.type().get(type)) return e;
    switch (type) {
    case od::json_type::string: return value.get_string().get(out);
    // The digits go on as written, not through a double, because jsonNumberCents needs the exact
    // decimal text.
    case od::json_type::number: out = trimmedToken(value.raw_json_token()); return simdjson::SUCCESS;
    case od::json_type::boolean: {
        bool b;
        if (auto e = value.get_bool().get(b)) return e;
        out = b ? "true" : "false";
        return simdjson::SUCCESS;
    }
    // type() judges by the first character, so is_null() has to confirm the rest of the word; a
    // misspelt null thus ends as an error.
    case od::json_type::null: out = {}; return value.is_null().error();
    default: out = {}; return simdjson::SUCCESS;  // an object or array where text was expected: skipped
    }
}

// {amount, currency}; null or anything else leaves it unset.
simdjson::error_code readMoney(od::value value, std::string_view& amount, std::string_view& currency, bool& has) {
    od::json_type type;
    if (auto e = value.type().get(type)) return e;
    // A value of another kind is no error: amount and currency stay empty, and so does the
    // amount's cell.
    if (type != od::json_type::object) return type == od::json_type::null ? value.is_null().error() : simdjson::SUCCESS;
    od::object object;
    if (auto e = value.get_object().get(object)) return e;
    for (auto field : object) {
        // Keys are compared as they stand in the JSON, without unescaping, so a key spelt with
        // escapes would not match.
        od::raw_json_string key;
        if (auto e = field.key().get(key)) return e;
        if (key == "amount") {
            if (auto e = scalarText(field.value(), amount)) return e;
            has = !amount.empty();
        } else if (key == "currency") {
            if (auto e = scalarText(field.value(), currency)) return e;
        }
    }
    return simdjson::SUCCESS;
}

// Picks the one member "clickRef" and steps over its neighbours. Without it, or where the value is
// no object, the Sub-ID stays empty.
simdjson::error_code readClickRefs(od::value value, std::string_view& subId) {
    od::json_type type;
    if (auto e = value.type().get(type)) return e;
    if (type != od::json_type::object) return type == od::json_type::null ? value.is_null().error() : simdjson::SUCCESS;
    od::object object;
    if (auto e = value.get_object().get(object)) return e;
    for (auto field : object) {
        od::raw_json_string key;
        if (auto e = field.key().get(key)) return e;
        if (key == "clickRef")
            if (auto e = scalarText(field.value(), subId)) return e;
    }
    return simdjson::SUCCESS;
}

// Goes through the members once, in whatever order they come, as the parser reads forward. Unknown
// members are skipped, missing ones leave their field empty, and a repeated text member ends with
// its last value.
simdjson::error_code readTransaction(od::object object, Transaction& t) {
    for (auto field : object) {
        od::raw_json_string key;
        if (auto e = field.key().get(key)) return e;
        od::value value;
        if (auto e = field.value().get(value)) return e;
        // Each branch leaves its error here, so one check after the chain covers them all.
        simdjson::error_code e = simdjson::SUCCESS;
        if (key == "id") e = scalarText(value, t.id);
        else if (key == "advertiserId") e = scalarText(value, t.advertiserId);
        else if (key == "advertiserName") e = scalarText(value, t.advertiserName);
        else if (key == "commissionStatus") e = scalarText(value, t.status);
        else if (key == "commissionAmount") e = readMoney(value, t.commission, t.commissionCurrency, t.hasCommission);
        else if (key == "saleAmount") e = readMoney(value, t.revenue, t.revenueCurrency, t.hasRevenue);
        else if (key == "clickRefs") e = readClickRefs(value, t.subId);
        else if (key == "clickDate") e = scalarText(value, t.clickDate);
        else if (key == "transactionDate") e = scalarText(value, t.date);
        else if (key == "validationDate") e = scalarText(value, t.validated);
        else if (key == "declineReason") e = scalarText(value, t.declineReason);
        else if (key == "paymentId") e = scalarText(value, t.paymentId);
        else if (key == "paidToPublisher") {
            od::json_type type;
            e = value.type().get(type);
            // A value that is no boolean leaves `paid` at -1, which addRow writes as an empty
            // cell.
            if (!e && type == od::json_type::boolean) {
                bool paid;
                e = value.get_bool().get(paid);
                t.paid = paid ? 1 : 0;
            }
        }
        if (e) return e;
    }
    return simdjson::SUCCESS;
}

enum StatusIndex { kApprovedTotal, kOpenTotal, kCancelledTotal };

// The table's word for Awin's status and the total it counts in.
std::string_view germanStatus(std::string_view status, StatusIndex& index) {
    // The comma operator sets the index first and then yields the word, so both are settled in one
    // return.
    if (status == "approved") return index = kApprovedTotal, "freigegeben";
    if (status == "pending") return index = kOpenTotal, "offen";
    // Whatever is neither approved nor pending counts as cancelled, an unknown or empty status
    // included. So approved, open and cancelled together make up the commission of a currency.
    index = kCancelledTotal;
    if (status == "declined") return "storniert";
    return status;  // "deleted", and any other word, as the answer says it
}

// Texts for a table cell: a control character (a line break inside a name)
// would break the table's and the HTML's lines.
void appendCell(std::string& line, std::string_view text) {
    // Without the cast, the bytes of an umlaut in UTF-8 would be negative where char is signed,
    // and would turn into spaces. One byte goes in for one byte, which appendDate relies on.
    for (char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
}

void appendDate(std::string& line, std::string_view text) {
    const std::size_t at = line.size();
    appendCell(line, text);
    // "YYYY-MM-DDThh:mm:ss" gets a space for its T; other texts stay as they are. The offset is
    // needed because `line` already holds the cells to the left.
    if (text.size() >= 11 && text[10] == 'T') line[at + 10] = ' ';
}

// Splits the magnitude and writes the sign by itself: -5 cents become "-0,05" with a comma as
// separator, where a signed division would lose the minus.
void appendCents(std::string& line, std::int64_t cents, std::string_view separator) {
    const bool negative = cents < 0;
    // Subtracting from an unsigned zero also gives the right magnitude for the lowest 64-bit
    // value, which has no positive counterpart.
    const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    if (negative) line += '-';
    line += std::to_string(m / 100);
    line += separator;
    line += static_cast<char>('0' + m % 100 / 10);
    line += static_cast<char>('0' + m % 10);
}

// Searches in a line, as a report has few currencies, and starts a new entry at zero where none
// matches; an empty currency gets an entry of its own. The reference holds until the next entry is
// added.
AwinCurrencyTotals& totalsOf(std::vector<AwinCurrencyTotals>& totals, std::string_view currency) {
    for (auto& t : totals)
        if (t.currency == currency) return t;
    totals.push_back({});
    totals.back().currency = std::string(currency);
    return totals.back();
}

// One amount into its cell; its cents, or nothing where it does not read.
bool amountCell(std::string& line, std::string_view text, std::string_view separator, ChunkRows& out,
                std::int64_t& cents) {
    bool rounded = false;
    // A missing amount leaves an empty cell and does not count as unreadable.
    if (text.empty()) return false;
    if (!jsonNumberCents(text, cents, rounded)) {
        // The text stays visible in its cell, while false keeps the amount out of the sums.
        ++out.unreadable;
        appendCell(line, text);
        return false;
    }
    if (rounded) ++out.rounded;
    appendCents(line, cents, separator);
    return true;
}

// Writes all cells one after the other into `line` and notes where each ends. The caller lends
// `line`, so its room serves every row of the block.
void addRow(const Transaction& t, std::string_view separator, ChunkRows& out, std::string& line) {
    line.clear();
    std::size_t ends[kAwinColumns];
    int cell = 0;
    // Each call closes the next cell, an empty one included, so the calls must come once per
    // column and in AwinColumn's order; otherwise the later cells would slip sideways.
    const auto end = [&] { ends[cell++] = line.size(); };
    appendCell(line, t.id);
    end();
    appendDate(line, t.date);
    end();
    appendCell(line, t.advertiserId);
    if (!t.advertiserName.empty()) {
        if (!t.advertiserId.empty()) line += ' ';
        appendCell(line, t.advertiserName);
    }
    end();
    StatusIndex status;
    appendCell(line, germanStatus(t.status, status));
    end();
    std::int64_t commission = 0, revenue = 0;
    const bool hasCommission = amountCell(line, t.commission, separator, out, commission);
    end();
    const bool hasRevenue = amountCell(line, t.revenue, separator, out, revenue);
    end();
    // A row has a single currency, for its cell and for its sums. The revenue's is used just where
    // the commission names none.
    const std::string_view currency = !t.commissionCurrency.empty() ? t.commissionCurrency : t.revenueCurrency;
    appendCell(line, currency);
    end();
    appendCell(line, t.subId);
    end();
    appendDate(line, t.clickDate);
    end();
    appendDate(line, t.validated);
    end();
    appendCell(line, t.declineReason);
    end();
    line += t.paid < 0 ? "" : t.paid ? "ja" : "nein";
    end();
    // The answer's 0 is "no payment yet".
    if (t.paymentId != "0") appendCell(line, t.paymentId);
    end();

    // The views are cut only now, because `line` may have moved in memory while it grew. An empty
    // cell has equal begin and end.
    std::string_view fields[kAwinColumns];
    std::size_t begin = 0;
    for (int c = 0; c < kAwinColumns; ++c) {
        fields[c] = std::string_view(line).substr(begin, ends[c] - begin);
        begin = ends[c];
    }
    out.batch.addRow(fields);

    AwinCurrencyTotals& totals = totalsOf(out.totals, currency);
    // Counts the transaction even where it has no readable amount.
    ++totals.transactions;
    if (hasCommission) {
        totals.commission += commission;
        (status == kApprovedTotal ? totals.approved
         : status == kOpenTotal   ? totals.open
                                  : totals.cancelled) += commission;
    }
    if (hasRevenue) totals.revenue += revenue;
}

// The parsers of one import, lent to its jobs one at a time: each keeps the
// room of its largest block, and all of it goes when the import ends.
class ParserPool {
public:
    // Does not wait for a parser: where none is free it makes one, so there are at most as many as
    // jobs running at once.
    std::unique_ptr<od::parser> take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return std::make_unique<od::parser>();
        auto p = std::move(free_.back());
        free_.pop_back();
        return p;
    }
    void give(std::unique_ptr<od::parser> p) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(p));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<od::parser>> free_;
};

// Reports a broken transaction in the result, not as an exception, so that the rows before it
// still reach the table.
ChunkRows readChunk(Chunk& chunk, std::string_view separator, ParserPool& pool) {
    struct Lent {
        ParserPool& pool;
        std::unique_ptr<od::parser> parser;
        // The parser goes back on every way out, an exception included. `lent` is declared before
        // the document and the array, so those are gone by then.
        ~Lent() { pool.give(std::move(parser)); }
    } lent{pool, pool.take()};
    od::parser& parser = *lent.parser;
    std::string line;
    ChunkRows out;
    out.batch.reserve(chunk.length / 3 + 64);
    std::uint64_t number = chunk.firstNumber;
    // `number` rises only after a row is done, so here it names the transaction in hand, or the
    // block's first where the block does not open at all.
    const auto fail = [&] {
        out.failed = true;
        out.failedNumber = number;
    };
    od::document doc;
    od::array array;
    if (parser.iterate(simdjson::padded_string_view(chunk.bytes.data(), chunk.length, chunk.bytes.size())).get(doc) ||
        doc.get_array().get(array)) {
        fail();
    } else {
        for (auto element : array) {
            od::object object;
            Transaction t;
            if (element.get_object().get(object) || readTransaction(object, t)) {
                fail();
                break;
            }
            addRow(t, separator, out, line);
            ++number;
        }
    }
    out.batch.shrink();
    // The buffer may leave only after the loop, as the parser reads from it until then. importAwin
    // puts the next block into it.
    out.spare = std::move(chunk.bytes);
    return out;
}

// Cuts the array's text into blocks of whole elements as it is read: the
// elements' commas at the array's own level, found by following strings
// (with their escapes) and brackets.
class ArrayCutter {
public:
    // Appends bytes and scans them.
    void feed(std::string_view bytes) {
        // Appending may move the text in memory, so the cutter keeps its places as indexes, not as
        // pointers.
        text_.append(bytes);
        scan();
    }
    bool ended() const { return ended_; }
    // Includes the unfinished element at the end, so this may be large while take() still has
    // nothing to give.
    std::size_t pending() const { return text_.size() - elementsBegin_; }
    // Whole elements read so far and not yet taken, or false where none.
    // `last`: the input has ended, so the rest is taken too.
    bool take(Chunk& chunk, bool last) {
        if (finished_) return false;
        if (!started_) {
            // Input without any content, or with spaces only, ends here.
            if (last) throw notAnArray();
            return false;
        }
        std::size_t end;
        if (ended_) {
            end = arrayEnd_;
        } else {
            if (last) throw notAnArray();  // cut off inside the array
            // The one element read so far is longer than a block, so it needs more input first.
            if (lastComma_ == std::string::npos) return false;
            end = lastComma_;
        }
        const std::string_view elements = std::string_view(text_).substr(elementsBegin_, end - elementsBegin_);
        const bool blank = std::all_of(elements.begin(), elements.end(), [](char c) { return isSpace(c); });
        // Every comma at the array's level ends one element: after three of them the next block
        // starts with transaction 4.
        chunk.firstNumber = commasBefore_ + 1;
        chunk.length = elements.size() + 2;
        chunk.bytes.resize(chunk.length + simdjson::SIMDJSON_PADDING);
        chunk.bytes[0] = '[';
        std::memcpy(chunk.bytes.data() + 1, elements.data(), elements.size());
        chunk.bytes[chunk.length - 1] = ']';
        // The cut lies at the last comma seen, so all commas counted so far belong to elements
        // already taken.
        commasBefore_ = commasSeen_;
        if (ended_) {
            finished_ = true;
            if (!blank) return true;
            if (commasSeen_ == 0) return false;  // "[]"
            // An element missing after the last comma ("[1,]") reads as broken JSON.
            chunk.bytes[1] = ',';
            return true;
        }
        // Keep the bytes after the comma only.
        text_.erase(0, end + 1);
        // The places move with the text: with the comma at index 9, ten bytes go and a scan_ of 25
        // becomes 15.
        scan_ -= end + 1;
        // Outside a string, stringBegin_ may be left from an earlier one that was just erased, and
        // the subtraction would wrap.
        if (inString_) stringBegin_ -= end + 1;
        elementsBegin_ = 0;
        lastComma_ = std::string::npos;
        return true;
    }

private:
    // Continues where the last call stopped, with depth and string state kept in members, so a
    // read may end anywhere, even between a backslash and its quote.
    void scan() {
        std::size_t i = scan_;
        const std::size_t n = text_.size();
        const char* s = text_.data();
        if (!started_) {
            while (i < n && isSpace(s[i])) ++i;
            if (i == n) {
                scan_ = i;
                return;
            }
            if (s[i] != '[') throw notAnArray();
            started_ = true;
            depth_ = 1;
            elementsBegin_ = ++i;
        }
        // The array closed in an earlier read; from then on only spaces may follow.
        if (ended_) {
            for (; i < n; ++i)
                if (!isSpace(s[i])) throw notAnArray();  // something after the array
            scan_ = n;
            return;
        }
        while (i < n) {
            if (inString_) {
                // Inside a string just the next quote matters, so brackets and commas in names are
                // jumped over.
                const void* quote = std::memchr(s + i, '"', n - i);
                if (!quote) {
                    i = n;
                    break;
                }
                const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(quote) - s);
                // An even run of backslashes before the quote is made of escaped backslashes and
                // the quote closes the string; an odd run escapes the quote. The count stops at
                // the string's begin.
                std::size_t backslashes = 0;
                while (q - backslashes > stringBegin_ && s[q - backslashes - 1] == '\\') ++backslashes;
                i = q + 1;
                if (backslashes % 2 == 0) inString_ = false;
                continue;
            }
            const char c = s[i++];
            switch (c) {
            case '"':
                inString_ = true;
                stringBegin_ = i;
                break;
            // Both kinds of bracket share one counter, since only the return to the array's own
            // level matters here.
            case '{':
            case '[': ++depth_; break;
            case '}':
            case ']':
                if (--depth_ == 0) {
                    ended_ = true;
                    arrayEnd_ = i - 1;
                    for (; i < n; ++i)
                        if (!isSpace(s[i])) throw notAnArray();
                }
                break;
            case ',':
                // Deeper commas separate the members of a transaction; a cut there would tear it
                // apart.
                if (depth_ == 1) {
                    lastComma_ = i - 1;
                    ++commasSeen_;
                }
                break;
            default: break;
            }
        }
        scan_ = i;
    }

    std::string text_;
    std::size_t scan_ = 0;
    std::size_t elementsBegin_ = 0;
    std::size_t stringBegin_ = 0;
    std::size_t lastComma_ = std::string::npos;
    std::size_t arrayEnd_ = 0;
    int depth_ = 0;
    bool started_ = false, ended_ = false, inString_ = false, finished_ = false;
    std::uint64_t commasSeen_ = 0, commasBefore_ = 0;
};

// Serves twice: as the size of one read and as the amount that must be pending before a block is
// cut.
std::size_t kReadBytes = std::size_t{4} << 20;  // a variable for the tests' small blocks
constexpr std::uint64_t kProgressRows = 1 << 16;

using ReadMore = std::function<std::size_t(char* into, std::size_t room)>;  // 0 at the end

// The sums are integers, so adding them block by block gives the same result as in one go.
void mergeTotals(std::vector<AwinCurrencyTotals>& into, const std::vector<AwinCurrencyTotals>& from) {
    for (const auto& t : from) {
        AwinCurrencyTotals& s = totalsOf(into, t.currency);
        s.commission += t.commission;
        s.approved += t.approved;
        s.open += t.open;
        s.cancelled += t.cancelled;
        s.revenue += t.revenue;
        s.transactions += t.transactions;
    }
}

// The table is emptied before the first read, so an input that fails at once leaves the header row
// alone.
AwinReading importAwin(ResultTable& table, const ReadMore& readMore, std::string_view decimalSeparator,
                       const ProgressObserver& progress) {
    table.clearRows();
    table.setColumnCount(kAwinColumns);
    for (int c = 0; c < kAwinColumns; ++c) table.setCell(c, 0, kHeader[c]);
    table.setRowCount(1);

    AwinReading reading;
    std::uint64_t rows = 1;
    // An own copy, declared before `work`, because the jobs read it by reference.
    const std::string separator(decimalSeparator);
    const unsigned cores = availableCores();
    // One core is left for the calling thread, which reads, cuts and stores.
    const unsigned helpers = cores < 2 ? 0 : cores - 1;
    ParserPool parsers;  // before the work: its helpers give theirs back until they end
    OrderedWork<Chunk, ChunkRows> work(helpers, std::size_t{helpers} + 3,
                                       [&](Chunk& chunk) { return readChunk(chunk, separator, parsers); });
    std::vector<std::string> spare;
    std::uint64_t nextProgress = kProgressRows;
    const auto store = [&](ChunkRows&& block) {
        spare.push_back(std::move(block.spare));
        // Must be read before the batch is moved into the table.
        const std::uint64_t stored = block.batch.rows();
        // Row indexes run from 0 to kMaxIndex, one more row than the index says: with a limit of 9
        // and 7 rows in place, 3 still fit.
        const std::uint64_t room = static_cast<std::uint64_t>(ResultTable::kMaxIndex) + 1 - rows;
        const std::uint64_t fits = std::min(stored, room);
        if (fits > 0) table.adoptRows(static_cast<int>(rows), std::move(block.batch), fits);
        rows += fits;
        // Set before either throw below, so the rows adopted so far show even when the import
        // fails.
        table.setRowCount(static_cast<int>(rows));
        if (fits < stored) throw listIndexError(ResultTable::kMaxIndex + 1);
        if (block.failed) throw badTransaction(block.failedNumber);
        mergeTotals(reading.totals, block.totals);
        reading.roundedAmounts += block.rounded;
        reading.unreadableAmounts += block.unreadable;
        reading.transactions += stored;
        // A block may cross several steps: at 150000 rows, with the first report due at 65536, two
        // reports go out and the next is due at 196608.
        for (; rows >= nextProgress; nextProgress += kProgressRows)
            reportProgress(progress, {Phase::Importing, rows, 0});
    };

    ArrayCutter cutter;
    std::string buffer(kReadBytes, '\0');
    bool last = false;
    while (!last) {
        const std::size_t got = readMore(buffer.data(), buffer.size());
        last = got == 0;
        if (!last) cutter.feed(std::string_view(buffer.data(), got));
        // Whole elements go out once there are enough of them, or at the end.
        if (!last && !cutter.ended() && cutter.pending() < kReadBytes) continue;
        Chunk chunk;
        // A stored block's buffer keeps its capacity, which spares a new allocation for most
        // blocks of like size.
        if (!spare.empty()) {
            chunk.bytes = std::move(spare.back());
            spare.pop_back();
        }
        // Nothing to hand over yet, or the array was already taken and only spaces followed.
        if (!cutter.take(chunk, last)) continue;
        while (work.full()) store(work.takeNext());
        work.submit(std::move(chunk));
    }
    while (!work.empty()) store(work.takeNext());

    std::sort(reading.totals.begin(), reading.totals.end(), [](const auto& a, const auto& b) {
        // If exactly one of the two is EUR, it goes first; otherwise the codes decide, with an
        // empty currency ahead of the other codes.
        if ((a.currency == "EUR") != (b.currency == "EUR")) return a.currency == "EUR";
        return a.currency < b.currency;
    });
    return reading;
}

}  // namespace

// Opens the file before importAwin touches the table, so a file that cannot be opened leaves the
// table as it was.
AwinReading importAwinFile(ResultTable& table, const std::filesystem::path& file, std::string_view decimalSeparator,
                           const ProgressObserver& progress) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fileOpenError(file.string(), std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return importAwin(
        table,
        [&](char* into, std::size_t room) {
            for (;;) {
                const ssize_t got = ::read(fd, into, room);
                // A short read is fine, since only 0 means the end.
                if (got >= 0) return static_cast<std::size_t>(got);
                // A read interrupted by a signal is tried again; other errors end the import.
                if (errno != EINTR) throw fileOpenError(file.string(), std::strerror(errno));
            }
        },
        decimalSeparator, progress);
}

AwinReading importAwinText(ResultTable& table, std::string_view json, std::string_view decimalSeparator,
                           const ProgressObserver& progress) {
    return importAwin(
        table,
        [&](char* into, std::size_t room) {
            // Each call shortens the view by what it copied, until an empty rest returns 0 and
            // ends the import.
            const std::size_t n = std::min(room, json.size());
            std::memcpy(into, json.data(), n);
            json.remove_prefix(n);
            return n;
        },
        decimalSeparator, progress);
}

namespace detail {
// At least one byte, because a read into an empty buffer returns 0, which would pass for the end
// of the input.
void setAwinReadBytesForTesting(std::size_t bytes) { kReadBytes = std::max<std::size_t>(bytes, 1); }
}  // namespace detail

}  // namespace zelminor
