#include "win/command_output.h"

#include <gtest/gtest.h>

#include <string>

#include "util/unicode_text.h"

namespace qv {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(DecodeCommandOutput, HonoursUtf8AndUtf16LeMarksOnly) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain\r\n", "plain\r\n"},
      {"\xEF\xBB\xBFwith mark", "with mark"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only the first mark goes
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "\xE4\xB8\xAD\xE6\x96\x87"},  // "中文"
      {std::string("\xFF\xFEh\0i", 5), "h"},                                      // odd last byte dropped
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},           // surrogate pair
      {std::string("\xFF\xFE\x3D\xD8" "a\0", 6), kReplacement + "a"},             // lone surrogate
      {"\xFF\xFE", ""},
      {std::string("\xFE\xFF\0h", 4), kReplacement + kReplacement + std::string("\0h", 2)},  // no big-endian mark
      {"ok \xFF\xC3(", "ok " + kReplacement + kReplacement + "("},  // invalid UTF-8 replaced
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_command_output(c.bytes), c.text);
    // Without the repair: the same once the text is repaired, and UTF-8
    // bytes as they came (after a mark).
    const std::string unrepaired = decode_command_output_unrepaired(c.bytes);
    EXPECT_EQ(sanitize_utf8(unrepaired), c.text);
    if (!c.bytes.starts_with("\xFF\xFE")) {
      EXPECT_EQ(unrepaired, c.bytes.starts_with("\xEF\xBB\xBF") ? c.bytes.substr(3) : c.bytes);
    }
  }
}

TEST(CommandResultText, FallsBackToStandardErrorWhenOutputIsBlank) {
  EXPECT_EQ(command_result_text("output\r\n", "error"), "output\r\n");
  EXPECT_EQ(command_result_text("", "The Wireless AutoConfig Service is not running.\r\n"),
            "The Wireless AutoConfig Service is not running.\r\n");
  EXPECT_EQ(command_result_text(" \r\n\t\xE3\x80\x80", "message"), "message");  // Unicode blanks count
  // This is a UTF-16 space and line feed: the raw bytes are not blank, the decoded text is.
  EXPECT_EQ(command_result_text(std::string("\xFF\xFE \0\n\0", 6), "message"), "message");
  EXPECT_EQ(command_result_text("  x  ", "message"), "  x  ");  // never trimmed
  EXPECT_EQ(command_result_text("", ""), "");
  EXPECT_EQ(command_result_text("", "  "), "  ");
}

}  // namespace
}  // namespace qv
