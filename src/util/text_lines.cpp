/*
 * Finds a line's end when an iterator is built and steps past its break on advance; "a\r\nb" gives
 * "a", then "b".
 */
#include "util/text_lines.h"

namespace qv {

TextLines::Iterator::Iterator(std::string_view text, std::size_t begin) : text_(text), begin_(begin) {
  const std::size_t brk = text_.find_first_of("\r\n", begin_);
  end_ = brk == std::string_view::npos ? text_.size() : brk;
}

TextLines::Iterator& TextLines::Iterator::operator++() {
  if (end_ == text_.size()) {  // the last line: no line break after it
    *this = Iterator();
    return *this;
  }
  // Only CR LF counts as one two-byte break; "\n\r" is two.
  const bool crlf = text_[end_] == '\r' && end_ + 1 < text_.size() && text_[end_ + 1] == '\n';
  *this = Iterator(text_, end_ + (crlf ? 2 : 1));
  return *this;
}

}  // namespace qv
