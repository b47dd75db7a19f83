// SPDX-License-Identifier: GPL-3.0-or-later
// awin_walk FILE.json
//
// The floor for Awin's import: a plain program that walks every transaction
// of a stored answer with simdjson's on-demand API, the whole file in one
// document, touching the fields the table needs and summing the commission
// per currency in exact cents from each number's text. Prints the sums and
// the transactions.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace {

namespace od = simdjson::ondemand;

// "12.5" → 1250, "-3" → -300; at most two decimals, as the generator writes them.
std::int64_t cents(std::string_view t) {
    // The raw token of a number runs up to the next JSON token and can end in white space. Left in
    // place, a space would count as a digit: "3 " would become 3 * 10 + (32 - 48) = 14 before
    // scaling.
    while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\r' || t.back() == '\t'))
        t.remove_suffix(1);
    bool neg = !t.empty() && t[0] == '-';
    std::size_t i = neg ? 1 : 0;
    std::int64_t v = 0;
    for (; i < t.size() && t[i] != '.'; ++i) v = v * 10 + (t[i] - '0');
    int decimals = 0;
    // Digits past the second decimal are cut off, not rounded: "1.239" gives 123.
    if (i < t.size())
        for (++i; i < t.size() && decimals < 2; ++i, ++decimals) v = v * 10 + (t[i] - '0');
    // Scales shorter numbers up to cents: "12.5" arrives here as 125 with one decimal and takes
    // one more factor of ten, "3" takes two.
    for (; decimals < 2; ++decimals) v *= 10;
    return neg ? -v : v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.json\n", argv[0]);
        return 2;
    }
    // simdjson may read past the end of the text, hence the padded buffer. The string views below
    // point into it or into the parser, so both must outlive the walk.
    simdjson::padded_string json;
    if (simdjson::padded_string::load(argv[1]).get(json)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    od::parser parser;
    // std::less<> lets find() take a string_view, so a std::string is built only for a currency's
    // first transaction.
    std::map<std::string, std::int64_t, std::less<>> commission;
    std::uint64_t transactions = 0, touched = 0;
    // On-demand parsing reports malformed JSON or an unexpected type only when the walk gets
    // there, so the try spans the whole loop. The sums are printed after it, so a failed walk
    // prints none.
    try {
        od::document doc = parser.iterate(json);
        for (od::object tx : doc.get_array()) {
            // Fresh for each transaction: one whose commissionAmount is null or absent adds 0
            // under the empty currency and still counts.
            std::string_view currency;
            std::int64_t amount = 0;
            for (auto field : tx) {
                const std::string_view key = field.unescaped_key();
                od::value v = field.value();
                if (key == "commissionAmount" || key == "saleAmount") {
                    if (v.is_null()) continue;
                    for (auto f : v.get_object()) {
                        const std::string_view k = f.unescaped_key();
                        if (k == "amount") {
                            // Sale amounts are converted too, for the same work per field, but
                            // only the commission is kept.
                            const std::int64_t c = cents(f.value().raw_json_token());
                            if (key == "commissionAmount") amount = c;
                        } else if (k == "currency" && key == "commissionAmount") {
                            currency = f.value().get_string();
                        }
                    }
                } else if (key == "clickRefs") {
                    if (v.is_null()) continue;
                    for (auto f : v.get_object())
                        if (f.unescaped_key() == std::string_view("clickRef"))
                            touched += std::string_view(f.value().raw_json_token()).size();
                } else if (key == "id" || key == "advertiserId") {
                    // The lengths add up in touched, which is printed at the end, so these reads
                    // have a visible result.
                    touched += std::string_view(v.raw_json_token()).size();
                } else if (key == "commissionStatus" || key == "clickDate" || key == "transactionDate" ||
                           key == "validationDate" || key == "declineReason") {
                    if (!v.is_null()) touched += std::string_view(v.get_string()).size();
                } else if (key == "paidToPublisher") {
                    touched += v.get_bool() ? 1 : 0;
                }
            }
            // Booked only after the last field, because amount and currency may come in either
            // order.
            auto it = commission.find(currency);
            if (it == commission.end()) it = commission.emplace(std::string(currency), 0).first;
            it->second += amount;
            ++transactions;
        }
    } catch (const simdjson::simdjson_error& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    for (const auto& [cur, c] : commission)
        std::printf("%s commission_cents=%lld\n", cur.c_str(), static_cast<long long>(c));
    std::printf("transactions=%llu touched=%llu\n", static_cast<unsigned long long>(transactions),
                static_cast<unsigned long long>(touched));
    return 0;
}
