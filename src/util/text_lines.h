// A text's lines, walked without copying it.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace qv {

// The lines of a text, as views into it: CR LF, LF and a lone CR each end a
// line (the line breaks of a configuration file, and those a command's
// output may hold), so a text with n line breaks has n + 1 lines. Walking them copies nothing, so a text of nothing but line
// breaks costs no more than its own bytes.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}

  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    std::string_view operator*() const { return text_.substr(begin_, end_ - begin_); }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.begin_ == b.begin_; }

   private:
    friend class TextLines;
    Iterator(std::string_view text, std::size_t begin);
    std::string_view text_;
    std::size_t begin_ = std::string_view::npos;  // npos: past the last line
    std::size_t end_ = std::string_view::npos;
  };

  Iterator begin() const { return Iterator(text_, 0); }
  Iterator end() const { return Iterator(); }

 private:
  std::string_view text_;
};

}  // namespace qv
