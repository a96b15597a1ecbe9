#include "mihomo/core_command_line.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "util/command_line_split.h"
#include "util/regex.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// The core's options that take a value: written alone, such an option
// takes the next argument as its value, which is then no option itself.
constexpr std::string_view kValueOptions[] = {"d", "f", "ext-ctl", "external-controller", "secret"};

// The option's pattern: group 1 the text inside double quotes, group 2 a
// run of non-space characters. The name goes in as it is: callers pass
// fixed option names.
std::optional<Regex> option_pattern(std::string_view name) {
  std::string pattern = "(?:^|\\s)--?";
  pattern += name;
  pattern += "(?:=|\\s+)(?:\"([^\"]*)\"|([^\\s]+))";
  return regex_compile(pattern);
}

// The argument without its one or two leading dashes; absent without one.
std::optional<std::string_view> without_dashes(std::string_view text) {
  if (!starts_with(text, "-")) return std::nullopt;
  text.remove_prefix(starts_with(text, "--") ? 2 : 1);
  return text;
}

bool takes_next_argument(std::string_view text, std::string_view name) {
  const auto option = without_dashes(text);
  if (!option) return false;
  return *option == name || std::find(std::begin(kValueOptions), std::end(kValueOptions), *option) !=
                                std::end(kValueOptions);
}

// The command-line bytes of an argument's text from a position on, with the
// quotes that close the argument: a mask over them leaves no quote behind
// that would read as part of the value.
TextSpan source_span(const CommandLineArgument& argument, std::size_t from) {
  if (from >= argument.text.size()) return {};
  return {argument.sources[from], argument.end};
}

struct OptionValue {
  std::string text;
  TextSpan span;  // the command-line bytes it was read from
};

// One option of a command line read both ways: by the pattern, where the
// option begins an argument, and by the arguments as the core splits them.
struct OptionReading {
  std::vector<CommandLineArgument> arguments;
  std::vector<OptionValue> by_pattern;    // every value, in order
  std::vector<OptionValue> by_arguments;  // every value, in order

  // The first value by the pattern, unless the arguments give a longer one.
  std::string value() const {
    if (by_arguments.empty()) return by_pattern.empty() ? std::string() : by_pattern.front().text;
    if (by_pattern.empty() || by_arguments.front().text.size() > by_pattern.front().text.size())
      return by_arguments.front().text;
    return by_pattern.front().text;
  }

  std::vector<TextSpan> spans() const {
    std::vector<TextSpan> spans;
    for (const auto* values : {&by_pattern, &by_arguments})
      for (const OptionValue& value : *values) spans.push_back(value.span);
    return spans;
  }
};

OptionReading read_option(std::string_view command_line, std::string_view name) {
  OptionReading reading;
  reading.arguments = split_command_line(command_line);
  const std::vector<CommandLineArgument>& arguments = reading.arguments;
  if (arguments.empty()) return reading;

  // Where an option may begin: the start of the text (so a command line
  // without the program's name reads too) and every argument that is no
  // other option's value.
  std::vector<std::size_t> option_begins{arguments.front().begin};
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const CommandLineArgument& argument = arguments[i];
    option_begins.push_back(argument.begin);
    const auto option = without_dashes(argument.text);
    if (!option) continue;
    if (starts_with(*option, name) && option->size() > name.size() && (*option)[name.size()] == '=') {
      const std::size_t from = argument.text.size() - option->size() + name.size() + 1;
      reading.by_arguments.push_back({argument.text.substr(from), source_span(argument, from)});
    } else if (takes_next_argument(argument.text, name) && i + 1 < arguments.size()) {
      const CommandLineArgument& next = arguments[++i];
      if (*option == name) reading.by_arguments.push_back({next.text, source_span(next, 0)});
    }
  }

  const auto pattern = option_pattern(name);
  if (!pattern) return reading;
  for (const RegexMatch& match : regex_all_matches(*pattern, command_line)) {
    const std::size_t dash = command_line[match.position] == '-' ? match.position : match.position + 1;
    if (!std::binary_search(option_begins.begin(), option_begins.end(), dash)) continue;
    // The value ends the match (a quoted one before its closing quote); its
    // bytes run on to the end of the argument they lie in, as a value the
    // arguments give does.
    const bool quoted = match.groups[1].has_value();
    std::string text = quoted ? *match.groups[1] : match.groups[2].value_or("");
    const std::size_t end = match.position + match.length - (quoted ? 1 : 0);
    TextSpan span{end - text.size(), end};
    const auto after = std::upper_bound(arguments.begin(), arguments.end(), span.begin,
                                        [](std::size_t at, const CommandLineArgument& a) { return at < a.begin; });
    if (after != arguments.begin() && span.begin < std::prev(after)->end)
      span.end = std::max(span.end, std::prev(after)->end);
    reading.by_pattern.push_back({std::move(text), span});
  }
  return reading;
}

// Every copy of a text in the command line, and in each argument as the
// program reads it (where quotes or escapes may stand between its bytes).
void add_copies(const OptionReading& reading, std::string_view command_line, std::string_view text,
                std::vector<TextSpan>& spans) {
  if (text.empty()) return;
  for (std::size_t at = command_line.find(text); at != std::string_view::npos;
       at = command_line.find(text, at + text.size()))
    spans.push_back({at, at + text.size()});
  for (const CommandLineArgument& argument : reading.arguments) {
    const std::string_view read = argument.text;
    for (std::size_t at = read.find(text); at != std::string_view::npos; at = read.find(text, at + text.size()))
      spans.push_back({argument.sources[at], argument.sources[at + text.size() - 1] + 1});
  }
}

}  // namespace

std::string cmdline_option_value(std::string_view command_line, std::string_view name) {
  if (command_line.empty()) return {};
  return read_option(command_line, name).value();
}

std::string redact_cmdline_option(std::string_view command_line, std::string_view name) {
  return mask_command_line_spans(command_line, read_option(command_line, name).spans());
}

std::string redact_secret(std::string_view command_line, std::string_view secret) {
  const OptionReading reading = read_option(command_line, "secret");
  std::vector<TextSpan> spans = reading.spans();
  add_copies(reading, command_line, secret, spans);
  const std::string read = reading.value();
  if (read != secret) add_copies(reading, command_line, read, spans);
  return mask_command_line_spans(command_line, std::move(spans));
}

}  // namespace qv
