/*
 * Checks the sentence that tells which sensors were found, and that it agrees with the decision
 * whether sampling is worthwhile. Each case builds the counts by hand and compares the whole text.
 */
#include "report/SensorTexts.h"

#include <gtest/gtest.h>

#include <string>

using namespace vornex;

namespace {

// The counts after the first are, in order, the absent, the denied and the failing.
TSensorCount Readable(size_t count)
{
    return {count, 0, 0, 0};
}

TEST(SensorTexts, NameWhatEachKindFoundOrWhyNothing)
{
    const TSensorCount none{};
    // A denied sensor outweighs absent and failing ones in the text.
    const TSensorCount denied{0, 2, 1, 1};
    // Left out of the last case's text, which names only what running as root could make readable.
    const TSensorCount failing{0, 3, 0, 1};
    const struct {
        std::string Name;
        TSensorAvailability Found;
        std::string Text;
    } cases[] = {
        {"one of each",
         {1, Readable(1), Readable(1), {"coretemp"}, Readable(1), Readable(1)},
         "sensors: clock on 1 of 1 CPU, temperature from 1 sensor (coretemp), throttle counters on 1 of 1 CPU, "
         "package power from 1 zone"},
        {"some readable outweigh the rest",
         {8, {6, 1, 1, 0}, {2, 0, 3, 0}, {"k10temp", "nvme"}, {0, 8, 0, 0}, {0, 0, 0, 2}},
         "sensors: clock on 6 of 8 CPUs, temperature from 2 sensors (k10temp, nvme), throttle counters absent, "
         "package power unavailable: read error"},
        {"package power alone is worth sampling",
         {2, none, none, {}, none, Readable(2)},
         "sensors: clock absent, temperature absent, throttle counters absent, package power from 2 zones"},
        {"nothing", {2, {0, 2, 0, 0}, none, {}, {0, 2, 0, 0}, none}, "no sensors readable on this machine"},
        {"nothing, and what root could read",
         {4, denied, failing, {}, {0, 4, 0, 0}, denied},
         "no sensors readable on this machine: clock unavailable: permission (run as root), package power "
         "unavailable: permission (run as root)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SensorAvailabilityText(c.Found), c.Text);
        // One readable kind is enough for the prefix, which the "no sensors readable" texts lack.
        EXPECT_EQ(c.Found.WorthSampling(), c.Text.starts_with("sensors: "));
    }
}

} // namespace
