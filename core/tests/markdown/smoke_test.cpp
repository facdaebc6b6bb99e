/*
 * Checks that a parser over empty text returns null at once.
 */
#include "markdown/parser.h"

#include <gtest/gtest.h>

TEST(MarkdownParser, EmptyTextHasNoEvents) {
    quillet::markdown::Parser parser("");
    EXPECT_EQ(parser.next(), nullptr);
}
