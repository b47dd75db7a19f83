// SPDX-License-Identifier: GPL-3.0-or-later
// The notice's text after a run with changes: German thousands separators
// whatever the process's locale.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace zelminor {
namespace {

TEST(ChangesNotice, GroupsCountsInThousands) {
    const struct {
        ChangeCounts counts;
        const char* text;
    } cases[] = {
        {{.newCount = 1, .newCents = 1250}, "Adcell: 1 neue Provision (12,50 €), 0 freigegeben, 0 storniert"},
        {{.newCount = 999, .newCents = 99, .approvedCount = 1000, .cancelledCount = 12345},
         "Adcell: 999 neue Provisionen (0,99 €), 1.000 freigegeben, 12.345 storniert"},
        {{.newCount = 1'000'000, .newCents = 123'456'789, .cancelledCount = 100'000},
         "Adcell: 1.000.000 neue Provisionen (1.234.567,89 €), 0 freigegeben, 100.000 storniert"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changesNoticeText(networkInfo(Network::Adcell), c.counts).toStdString(), c.text);
}

}  // namespace
}  // namespace zelminor
