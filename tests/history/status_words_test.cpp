// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "history/store/ChangeQueries.h"
#include "tests/history/HistoryFixture.h"

namespace zelminor::test {
namespace {

class StatusWords : public HistoryTest {};

// Each status as the views and the changes list say it: the first download's
// rows are the views' own (its new rows are not in change_log).
TEST_F(StatusWords, EveryCodeReadsAsItsWordInTheViewsAndTheChangesList) {
    merge(Network::Superclix,
          {.lines = {superclixLine("1001", "freigegeben", "2024-03-05", "1,00"),
                     superclixLine("1002", "offen", "2024-03-05", "2,00"),
                     superclixLine("1003", "storniert", "2024-03-05", "3,00"),
                     superclixLine("1004", "gesperrt", "2024-03-05", "4,00")}});
    const std::vector<std::string> words = {"1001|freigegeben", "1002|offen", "1003|storniert", "1004|gesperrt"};
    EXPECT_EQ(shell("SELECT number, status FROM transactions_current ORDER BY number"), words);
    EXPECT_EQ(shell("SELECT number, new_status FROM changes WHERE kind = 'new' ORDER BY number"), words);
    HistoryStore store(file());
    std::vector<std::string> listed;
    for (const ChangeRow& r : changesOf(store.db(), 1, 100)) listed.push_back(r.number + "|" + r.newStatus.value_or(""));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, words);
}

}  // namespace
}  // namespace zelminor::test
