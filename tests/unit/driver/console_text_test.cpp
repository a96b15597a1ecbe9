// Outside texts on their way to the console: the WinHTTP text of section 5
// and the folder of the report line carry every family of control
// character, and the console receives none of them, only the summary's own
// line feeds, with the words around them kept.
#include "driver/console_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "driver/console_summary.h"
#include "driver/report_file.h"
#include "tests/fake_win/fake_win.h"

namespace qv {
namespace {

using namespace std::string_view_literals;

// The first code point that a console must not receive: a C0 control other
// than the line feed, DEL, a C1 control, a bidi control or a line or
// paragraph separator; "" when there is none. The text must be valid UTF-8.
std::string first_forbidden(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool forbidden = (cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C ||
                           cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
                           (cp >= 0x2066 && cp <= 0x2069);
    if (forbidden) return text.substr(i, length);
    i += length;
  }
  return "";
}

// Each case holds text between two words; the words must reach the console.
struct HostileText {
  const char* family;
  std::string_view text;
};

const HostileText kHostileTexts[] = {
    {"NUL", "nul\0byte"sv},
    {"clear screen", "clear\x1b[2Jscreen"},
    {"colour", "colour\x1b[31mred"},
    {"window title", "window\x1b]0;owned\x07title"},
    {"backspace", "back\x08space"},
    {"delete", "del\x7f" "ete"},
    {"vertical tab", "vertical\x0btab"},
    {"form feed", "form\x0c" "feed"},
    {"C1 CSI", "csi\xC2\x9B" "2Jsequence"},
    {"next line", "next\xC2\x85line"},
    {"CR LF", "carriage\r\nreturn"},
    {"right-to-left override", "right\xE2\x80\xAE" "left"},
    {"left-to-right embedding", "embed\xE2\x80\xAA" "ding"},
    {"pop directional formatting", "pop\xE2\x80\xAC" "format"},
    {"first strong isolate", "first\xE2\x81\xA8" "strong"},
    {"pop directional isolate", "pop\xE2\x81\xA9" "isolate"},
    {"right-to-left mark", "right\xE2\x80\x8F" "mark"},
    {"left-to-right mark", "left\xE2\x80\x8E" "mark"},
    {"arabic letter mark", "arabic\xD8\x9C" "mark"},
    {"line separator", "line\xE2\x80\xA8" "separator"},
};

// The two words of a case: its text cut at the first byte that is not a
// letter, and the letters at its end.
std::vector<std::string> words_of(std::string_view text) {
  std::size_t head = 0;
  while (head < text.size() && std::isalpha(static_cast<unsigned char>(text[head]))) ++head;
  std::size_t tail = text.size();
  while (tail > 0 && std::isalpha(static_cast<unsigned char>(text[tail - 1]))) --tail;
  return {std::string(text.substr(0, head)), std::string(text.substr(tail))};
}

class ConsoleOutsideTextTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { fake::reset(); }
};

TEST_F(ConsoleOutsideTextTest, NoControlOfAWinHttpTextReachesSectionFive) {
  for (const HostileText& hostile : kHostileTexts) {
    Facts facts;
    facts.proxy.winhttp_text = "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  " +
                               std::string(hostile.text) + "\r\n    Bypass List     :  (none)\r\n\r\n";
    std::string out;
    print_console_summary(facts, out);
    EXPECT_EQ(first_forbidden(out), "") << hostile.family;
    for (const std::string& word : words_of(std::string(hostile.text))) {
      EXPECT_NE(out.find(word), std::string::npos) << hostile.family << ": " << word;
    }
    EXPECT_NE(out.find("\nCurrent WinHTTP proxy settings:\n\n    Proxy Server(s) :  "), std::string::npos)
        << hostile.family;
  }
}

TEST_F(ConsoleOutsideTextTest, NoControlOfTheCurrentDirectoryReachesTheReportLine) {
  for (const HostileText& hostile : kHostileTexts) {
    fake::state().cwd = "C:\\Users\\lab\\" + std::string(hostile.text);
    std::string console;
    const ReportFileResult result = write_report_file("<html></html>\n", console);
    ASSERT_TRUE(result.written) << hostile.family;
    EXPECT_EQ(first_forbidden(console), "") << hostile.family;
    EXPECT_EQ(console.rfind("\n  HTML report -> C:\\Users\\lab\\", 0), 0u) << hostile.family;
    EXPECT_EQ(console.back(), '\n') << hostile.family;
    EXPECT_EQ(console.find('\n', 1), console.size() - 1) << hostile.family << ": one line";
    for (const std::string& word : words_of(std::string(hostile.text))) {
      EXPECT_NE(console.find(word), std::string::npos) << hostile.family << ": " << word;
    }
    // The file itself is written where the folder really is.
    EXPECT_EQ(result.path, "C:\\Users\\lab\\" + std::string(hostile.text) + "\\" + result.file_name) << hostile.family;
  }
}

// One text in, the console's text out.
struct TextCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

std::string case_name(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }

class ConsoleLinesTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConsoleLinesTest, EndsEachLineWithOneLineFeedAndCleansItsText) {
  EXPECT_EQ(console_lines(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleLinesTest,
    ::testing::Values(
        TextCase{"crlf", "\r\nCurrent:\r\n\r\n    Direct\r\n\r\n", "\nCurrent:\n\n    Direct\n\n"},
        TextCase{"lf", "a\nb\n", "a\nb\n"},
        TextCase{"lone_cr", "a\rb\r", "a\nb\n"},
        // CR CR LF: a lone CR, then one CR LF.
        TextCase{"cr_crlf", "a\r\r\nb", "a\n\nb"},
        TextCase{"lf_cr", "a\n\rb", "a\n\nb"},
        TextCase{"no_line_end_added", "last line", "last line"},
        TextCase{"empty", "", ""},
        TextCase{"controls_in_a_line", "x\x1b[2Jy\tz\0\r\n"sv, "x\xEF\xBF\xBD[2Jy\xEF\xBF\xBDz\xEF\xBF\xBD\n"},
        TextCase{"next_line_is_not_a_line_end", "a\xC2\x85" "b", "a\xEF\xBF\xBD" "b"},
        // A sequence cut by a line end is invalid on its own line.
        TextCase{"cut_sequence", "\xE4\xBB\n\xA5", "\xEF\xBF\xBD\n\xEF\xBF\xBD"}),
    case_name);

class ConsoleTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConsoleTextTest, ReplacesControlsAndInvalidBytesOnly) {
  EXPECT_EQ(console_text(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTextTest,
    ::testing::Values(
        TextCase{"ascii", "Ethernet 2", "Ethernet 2"},
        TextCase{"cjk", "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91", "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91"},
        TextCase{"e_acute_and_no_break_space", "caf\xC3\xA9\xC2\xA0x", "caf\xC3\xA9\xC2\xA0x"},
        TextCase{"tab", "a\tb", "a\xEF\xBF\xBD" "b"},
        TextCase{"line_feed", "a\nb", "a\xEF\xBF\xBD" "b"},
        TextCase{"osc_title", "\x1b]0;title\x07", "\xEF\xBF\xBD]0;title\xEF\xBF\xBD"},
        TextCase{"del", "x\x7fy", "x\xEF\xBF\xBDy"},
        TextCase{"c1_csi", "\xC2\x9B" "2J", "\xEF\xBF\xBD" "2J"},
        TextCase{"c1_last", "\xC2\x9F" "x", "\xEF\xBF\xBD" "x"},
        TextCase{"invalid_byte", "bad\xFF", "bad\xEF\xBF\xBD"},
        TextCase{"empty", "", ""},
        TextCase{"rlo", "LAB-\xE2\x80\xAE" "CLIENT", "LAB-\xEF\xBF\xBD" "CLIENT"},
        TextCase{"embeddings_and_pop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"isolates", "a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9",
                 "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d\xEF\xBF\xBD"},
        TextCase{"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
        // Their neighbours stay: zero-width joiners shape scripts and emoji,
        // the ellipsis and U+2065 (unassigned) are no controls, nor are
        // U+202F (narrow no-break space) and U+061B (Arabic semicolon).
        TextCase{"neighbours_kept", "\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\xA6\xE2\x81\xA5\xE2\x80\xAF\xD8\x9B",
                 "\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\xA6\xE2\x81\xA5\xE2\x80\xAF\xD8\x9B"},
        TextCase{"hebrew_kept", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        TextCase{"four_byte_kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}),
    case_name);

}  // namespace
}  // namespace qv
