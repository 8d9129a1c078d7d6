// A printer's supply is named after its ribbon setting.

#include <gtest/gtest.h>

#include "driver/PrinterStatus.h"

namespace {

// Runs a table of ribbon settings through PrinterStatus::RibbonSupply. It checks the description
// and colour that depend on the ribbon, then the fields that are the same in each case: a consumed
// ink ribbon of unknown level.
TEST(PrinterStatusTest, RibbonSettingsNameTheSupplyAndItsColour)
{
    struct Case {
        const char* ribbon;
        const char* description;
        pappl_supply_color_t colour;
    };
    const Case cases[] = {
        {"ymcko", "Ribbon YMCKO", PAPPL_SUPPLY_COLOR_MULTIPLE},
        {"ymckhalf", "Ribbon YMCK half panel", PAPPL_SUPPLY_COLOR_MULTIPLE},
        {"ymckohalf", "Ribbon YMCKO half panel", PAPPL_SUPPLY_COLOR_MULTIPLE},
        {"k", "Ribbon K", PAPPL_SUPPLY_COLOR_BLACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ribbon);
        const pappl_supply_t supply = PrinterStatus::RibbonSupply(c.ribbon);
        // Compares the text; EXPECT_EQ would compare two addresses and fail.
        EXPECT_STREQ(supply.description, c.description);
        EXPECT_EQ(supply.color, c.colour);
        EXPECT_EQ(supply.type, PAPPL_SUPPLY_TYPE_INK_RIBBON);
        EXPECT_TRUE(supply.is_consumed);
        EXPECT_EQ(supply.level, -2);  // unknown
    }
}

}  // namespace
