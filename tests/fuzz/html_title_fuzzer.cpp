// The title of a page a portal or API host sends, and its escaping where
// it meets the report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "probe/html_title.h"
#include "util/text_functions.h"
#include "util/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qv::fuzz::as_text(data, size);
  const std::string title = qv::extract_html_title(text);
  FUZZ_CHECK(title.size() <= text.size());
  FUZZ_CHECK(text.find(title) != std::string_view::npos);
  FUZZ_CHECK(qv::trim_unicode(title) == title);
  // The title is cut at ASCII tags, so valid text gives a valid title.
  if (qv::is_valid_utf8(text)) FUZZ_CHECK(qv::is_valid_utf8(title));
  // Bodies reach the title only as lenient UTF-8.
  const std::string body = qv::sanitize_utf8(text);
  const std::string escaped = qv::html_escape(qv::extract_html_title(body));
  FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
  return 0;
}
