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

// One pass over a command line: its position, and what it gives.
struct ReadState {
  std::string_view line;
  bool arguments;  // gives the arguments, else what is known of each offset
  std::size_t i = 0;
  Reading reading;
};

void mark(ReadState& r, std::size_t at, bool quoted) {
  if (!r.reading.offsets.empty()) r.reading.offsets[at] = kStepBegins | (quoted ? kInsideQuotes : 0);
}

void put(const ReadState& r, CommandLineArgument& argument, char c, std::size_t source) {
  if (!r.arguments) return;
  argument.text += c;
  argument.sources.push_back(source);
}

void add(ReadState& r, CommandLineArgument&& argument) {
  if (r.arguments) r.reading.arguments.push_back(std::move(argument));
}

// Up to the next quote when it starts with one (no escapes), else up to
// the first separator; gives whether its quote is still open at the end.
bool read_program_name(ReadState& r) {
  CommandLineArgument name;
  const std::string_view line = r.line;
  const std::size_t n = line.size();
  std::size_t& i = r.i;
  if (line[0] == '"') {
    mark(r, i++, false);
    while (i < n && line[i] != '"') {
      mark(r, i, true);
      put(r, name, line[i], i);
      ++i;
    }
    if (i == n) {
      name.end = i;
      add(r, std::move(name));
      return true;
    }
    mark(r, i++, true);
  } else {
    while (i < n && !is_separator(line[i])) {
      mark(r, i, false);
      put(r, name, line[i], i);
      ++i;
    }
  }
  name.end = i;
  add(r, std::move(name));
  return false;
}

// One argument from the position on; gives whether a quoted part is still
// open where it ends.
bool read_argument(ReadState& r) {
  CommandLineArgument argument;
  const std::string_view line = r.line;
  const std::size_t n = line.size();
  std::size_t& i = r.i;
  argument.begin = i;
  bool quoted = false;
  while (i < n && (quoted || !is_separator(line[i]))) {
    const std::size_t step = i;
    mark(r, step, quoted);
    const char c = line[i];
    if (c == '\\') {
      std::size_t j = i;
      while (j < n && line[j] == '\\') ++j;
      const std::size_t count = j - i;
      if (j < n && line[j] == '"') {
        // One step: the halved run, and the quote when it is escaped.
        for (std::size_t k = 0; k < count / 2; ++k) put(r, argument, '\\', step);
        if (count % 2 == 1) {
          put(r, argument, '"', step);
          i = j + 1;
        } else {
          i = j;
        }
      } else {
        for (; i < j; ++i) {
          mark(r, i, quoted);
          put(r, argument, '\\', i);
        }
      }
    } else if (c == '"') {
      if (quoted && i + 1 < n && line[i + 1] == '"') {
        put(r, argument, '"', step);
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      put(r, argument, c, step);
      ++i;
    }
  }
  argument.end = i;
  add(r, std::move(argument));
  return quoted;
}

// The arguments, or (arguments false) what is known of each offset.
Reading read_command_line(std::string_view line, bool arguments) {
  ReadState r{line, arguments, 0, {}};
  if (!arguments) r.reading.offsets.assign(line.size() + 1, 0);
  if (line.empty()) {
    mark(r, 0, false);
    return std::move(r.reading);
  }
  bool quoted = read_program_name(r);
  for (;;) {
    while (r.i < line.size() && is_separator(line[r.i])) mark(r, r.i++, false);
    if (r.i == line.size()) break;
    quoted = read_argument(r);
  }
  mark(r, line.size(), quoted);
  return std::move(r.reading);
}

}  // namespace

std::vector<CommandLineArgument> split_command_line(std::string_view command_line) {
  if (command_line.empty()) return {};
  return read_command_line(command_line, true).arguments;
}

std::string mask_command_line_spans(std::string_view command_line, std::vector<TextSpan> spans) {
  const std::size_t n = command_line.size();
  const std::vector<unsigned char> offsets = read_command_line(command_line, false).offsets;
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
