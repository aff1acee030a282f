#include "platform/page_vars.h"

#include <gtest/gtest.h>

namespace wxsave {
namespace {

using Found = std::optional<std::string>;

struct Case {
  std::string content;
  Found title;
  Found time;
};

class PageVarsTest : public ::testing::TestWithParam<Case> {};

TEST_P(PageVarsTest, ReadsTitleAndTime) {
  EXPECT_EQ(findTitle(GetParam().content), GetParam().title);
  EXPECT_EQ(findTime(GetParam().content), GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageVarsTest,
    ::testing::Values(
        Case{"", std::nullopt, std::nullopt},
        Case{"var msg_title = 'Spring'.html(false);\nvar ct = \"1614963600\";", "Spring", "1614963600"},
        // Greedy to the last quote of the line.
        Case{"var msg_title = 'A' + 'B';\nvar ct = \"1\" + \"2\";", "A' + 'B", "1\" + \"2"},
        Case{"var msg_title = '';var ct = \"\";", "", ""},
        // The window forms are lazy and only used when the main form is absent.
        Case{"window.msg_title = 'W' || 'x';\nwindow.ct = '1614963600' * 1;", "W", "1614963600"},
        Case{"window.msg_title = 'W';var msg_title = 'M';\nvar ct = \"5\";window.ct = '6';", "M", "5"},
        // No match crosses a line feed; a carriage return is an ordinary character.
        Case{"var msg_title = 'no close\n'; var ct = \"1\n\";", std::nullopt, std::nullopt},
        Case{"var msg_title = 'a\rb'\r\n", "a\rb", std::nullopt},
        Case{"windowXmsg_title = 'W'", std::nullopt, std::nullopt},
        Case{"var msg_title='tight'; var  ct = \"1\";", std::nullopt, std::nullopt},
        // The first line that matches wins, even when a later one is longer.
        Case{"var msg_title = '春天'\nvar msg_title = 'later'", "春天", std::nullopt}));

TEST(PageVarsTest, UnclosedTitleOnAHugeLineIsNotFound) {
  std::string content = "var msg_title = '" + std::string(8 << 20, 'x');
  EXPECT_EQ(findTitle(content), std::nullopt);
}

}  // namespace
}  // namespace wxsave
