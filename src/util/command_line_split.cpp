#include "util/command_line_split.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// What is known of each offset of a command line (0 to its size): whether
// a reading step begins there (a byte, a run of backslashes with the quote
// it escapes, a "" pair) and whether a quoted part is open before it.
constexpr unsigned char kStepBegins = 1;
constexpr unsigned char kInsideQuotes = 2;

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// What one pass gives: the arguments, or what is known of each offset.
struct Reading {
  std::vector<CommandLineArgument> arguments;
  std::vector<unsigned char> offsets;
};

class Reader {
 public:
  enum class Gives { kArguments, kOffsets };

  Reader(std::string_view line, Gives gives) : line_(line), arguments_(gives == Gives::kArguments) {
    if (!arguments_) reading_.offsets.assign(line.size() + 1, 0);
  }

  Reading read() && {
    if (line_.empty()) {
      mark(0, false);
      return std::move(reading_);
    }
    bool quoted = read_program_name();
    for (;;) {
      while (i_ < line_.size() && is_separator(line_[i_])) mark(i_++, false);
      if (i_ == line_.size()) break;
      quoted = read_argument();
    }
    mark(line_.size(), quoted);
    return std::move(reading_);
  }

 private:
  void mark(std::size_t at, bool quoted) {
    if (!reading_.offsets.empty()) reading_.offsets[at] = kStepBegins | (quoted ? kInsideQuotes : 0);
  }

  void put(CommandLineArgument& argument, char c, std::size_t source) const {
    if (!arguments_) return;
    argument.text += c;
    argument.sources.push_back(source);
  }

  void add(CommandLineArgument&& argument) {
    if (arguments_) reading_.arguments.push_back(std::move(argument));
  }

  // Up to the next quote when it starts with one (no escapes), else up to
  // the first separator; gives whether its quote is still open at the end.
  bool read_program_name() {
    CommandLineArgument name;
    const std::size_t n = line_.size();
    if (line_[0] == '"') {
      mark(i_++, false);
      while (i_ < n && line_[i_] != '"') {
        mark(i_, true);
        put(name, line_[i_], i_);
        ++i_;
      }
      if (i_ == n) {
        name.end = i_;
        add(std::move(name));
        return true;
      }
      mark(i_++, true);
    } else {
      while (i_ < n && !is_separator(line_[i_])) {
        mark(i_, false);
        put(name, line_[i_], i_);
        ++i_;
      }
    }
    name.end = i_;
    add(std::move(name));
    return false;
  }

  // One argument from i_ on; gives whether a quoted part is still open
  // where it ends.
  bool read_argument() {
    CommandLineArgument argument;
    argument.begin = i_;
    const std::size_t n = line_.size();
    bool quoted = false;
    while (i_ < n && (quoted || !is_separator(line_[i_]))) {
      const std::size_t step = i_;
      mark(step, quoted);
      const char c = line_[i_];
      if (c == '\\') {
        std::size_t j = i_;
        while (j < n && line_[j] == '\\') ++j;
        const std::size_t count = j - i_;
        if (j < n && line_[j] == '"') {
          // One step: the halved run, and the quote when it is escaped.
          for (std::size_t k = 0; k < count / 2; ++k) put(argument, '\\', step);
          if (count % 2 == 1) {
            put(argument, '"', step);
            i_ = j + 1;
          } else {
            i_ = j;
          }
        } else {
          for (; i_ < j; ++i_) {
            mark(i_, quoted);
            put(argument, '\\', i_);
          }
        }
      } else if (c == '"') {
        if (quoted && i_ + 1 < n && line_[i_ + 1] == '"') {
          put(argument, '"', step);
          i_ += 2;
        } else {
          quoted = !quoted;
          ++i_;
        }
      } else {
        put(argument, c, step);
        ++i_;
      }
    }
    argument.end = i_;
    add(std::move(argument));
    return quoted;
  }

  std::string_view line_;
  bool arguments_;
  std::size_t i_ = 0;
  Reading reading_;
};

}  // namespace

std::vector<CommandLineArgument> split_command_line(std::string_view command_line) {
  if (command_line.empty()) return {};
  return Reader(command_line, Reader::Gives::kArguments).read().arguments;
}

std::string mask_command_line_spans(std::string_view command_line, std::vector<TextSpan> spans) {
  const std::size_t n = command_line.size();
  const std::vector<unsigned char> offsets = Reader(command_line, Reader::Gives::kOffsets).read().offsets;
  const auto step_begins = [&](std::size_t at) { return (offsets[at] & kStepBegins) != 0; };
  const auto quoted = [&](std::size_t at) { return (offsets[at] & kInsideQuotes) != 0; };
  // The end of the argument at or after an offset: a separator outside
  // quotes, or the end of the text.
  const auto argument_end = [&](std::size_t at) {
    while (at < n && !(step_begins(at) && !quoted(at) && is_separator(command_line[at]))) ++at;
    return at;
  };

  std::vector<TextSpan> wide;
  wide.reserve(spans.size());
  for (TextSpan span : spans) {
    span.end = std::min(span.end, n);
    if (span.begin >= span.end) continue;
    while (span.begin > 0 && !step_begins(span.begin)) --span.begin;
    while (span.end < n && !step_begins(span.end)) ++span.end;
    wide.push_back(span);
  }
  std::sort(wide.begin(), wide.end(),
            [](const TextSpan& a, const TextSpan& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });

  std::string out;
  out.reserve(n);
  std::size_t copied = 0;
  for (std::size_t k = 0; k < wide.size();) {
    TextSpan mask = wide[k++];
    for (;;) {
      while (k < wide.size() && wide[k].begin < mask.end) mask.end = std::max(mask.end, wide[k++].end);
      // The mask reads as three plain bytes, so the quotes open after it
      // are those open before it. Where that would differ, it runs to the
      // argument's end; a quoted part it began in it closes itself (also at
      // the end of the text), unless the next byte is no separator and
      // could pair with that quote.
      if (mask.end == n || quoted(mask.begin) == quoted(mask.end)) break;
      if (quoted(mask.begin) && is_separator(command_line[mask.end])) break;
      mask.end = argument_end(mask.end);
    }
    out.append(command_line, copied, mask.begin - copied);
    out += "***";
    if (quoted(mask.begin) && (mask.end == n || !quoted(mask.end))) out += '"';
    copied = mask.end;
  }
  out.append(command_line, copied, n - copied);
  return out;
}

}  // namespace qv
