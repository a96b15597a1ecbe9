#include "mihomo/controller_json.h"

#include <algorithm>
#include <vector>

#include "util/json_escapes.h"
#include "util/unicode_text.h"

namespace qv {

namespace {

// The member's string, or "" when the value is no object, has no such
// member or the member is no string.
std::string string_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The non-empty string items of the entry's "chains" array, in order.
std::vector<std::string> connection_chains(const nlohmann::json& entry) {
  std::vector<std::string> chains;
  if (!entry.is_object()) return chains;
  const auto it = entry.find("chains");
  if (it == entry.end() || !it->is_array()) return chains;
  for (const nlohmann::json& item : *it)
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) chains.push_back(item.get<std::string>());
  return chains;
}

// The members of an entry and of its metadata that are kept.
enum class EntryMember { kOther, kRule, kRulePayload, kChains, kMetadata };
enum class MetadataMember { kOther, kProcessName, kProcess, kProcessPath, kProcessPathName };

EntryMember entry_member(std::string_view key) {
  if (key == "rule") return EntryMember::kRule;
  if (key == "rulePayload") return EntryMember::kRulePayload;
  if (key == "chains") return EntryMember::kChains;
  if (key == "metadata") return EntryMember::kMetadata;
  return EntryMember::kOther;
}

MetadataMember metadata_member(std::string_view key) {
  if (key == "processName") return MetadataMember::kProcessName;
  if (key == "process") return MetadataMember::kProcess;
  if (key == "processPath") return MetadataMember::kProcessPath;
  if (key == "processPathName") return MetadataMember::kProcessPathName;
  return MetadataMember::kOther;
}

// What one entry of the list says, as far as it is kept. A member named
// twice counts with its last value, as a reader of the whole reply takes it.
struct PendingEntry {
  std::string process_name, process, process_path, process_path_name, rule, rule_payload;
  std::vector<std::string> chains;
  EntryMember member = EntryMember::kOther;
  MetadataMember metadata = MetadataMember::kOther;
  bool in_chains = false;
  bool in_metadata = false;

  std::string& metadata_text(MetadataMember which) {
    switch (which) {
      case MetadataMember::kProcessName: return process_name;
      case MetadataMember::kProcess: return process;
      case MetadataMember::kProcessPath: return process_path;
      default: return process_path_name;
    }
  }

  // The entry as the readers see it; absent when it names nothing.
  std::optional<nlohmann::json> kept() {
    std::string& name = process_name.empty() ? process : process_name;
    std::string& path = process_path.empty() ? process_path_name : process_path;
    if (name.empty() && path.empty() && rule.empty() && chains.empty()) return std::nullopt;
    nlohmann::json entry = nlohmann::json::object();
    if (!name.empty() || !path.empty()) {
      nlohmann::json& meta = entry["metadata"] = nlohmann::json::object();
      if (!name.empty()) meta["processName"] = std::move(name);
      if (!path.empty()) meta["processPath"] = std::move(path);
    }
    if (!rule.empty()) {
      entry["rule"] = std::move(rule);
      if (!rule_payload.empty()) entry["rulePayload"] = std::move(rule_payload);
    }
    if (!chains.empty()) entry["chains"] = std::move(chains);
    return entry;
  }
};

// The reply read event by event. Levels count the open arrays and objects
// around a value: the reply at 0, its members at 1, the list's elements at
// 2, an entry's members at 3, its metadata members and chain items at 4.
// Everything else is passed over as it streams by. nlohmann's SAX parser
// calls these members by name; no base class is needed.
class ConnectionsReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit ConnectionsReader(std::size_t text_size) : text_size_(text_size) {}

  ControllerConnections result(bool whole) {
    if (too_deep_) return {};
    if (full_) return ControllerConnections{std::move(entries_), read_};
    // A reply that stops inside its list is a cut list; one that breaks
    // anywhere else, or goes on after its end, is no JSON.
    const bool cut = !whole && ran_out_ && !ended_;
    if (!whole && !cut) return {};
    if (cut && !in_list_ && !list_closed_) return {};
    ControllerConnections out;
    out.entries = std::move(entries_);
    if (cut && in_list_) out.cut_at = read_;
    return out;
  }

  bool null() { return value(nullptr); }
  bool boolean(bool) { return value(nullptr); }
  bool number_integer(number_integer_t) { return value(nullptr); }
  bool number_unsigned(number_unsigned_t) { return value(nullptr); }
  bool number_float(number_float_t, const string_t&) { return value(nullptr); }
  bool string(string_t& text) { return value(&text); }
  bool binary(binary_t&) { return value(nullptr); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    if (depth_ == 1) {
      // The last "connections" member is the one that counts.
      connections_member_ = key == "connections";
      if (connections_member_) {
        entries_.clear();
        read_ = 0;
        list_closed_ = false;
      }
    } else if (depth_ == 3 && in_entry_) {
      entry_.member = entry_member(key);
      switch (entry_.member) {
        case EntryMember::kRule: entry_.rule.clear(); break;
        case EntryMember::kRulePayload: entry_.rule_payload.clear(); break;
        case EntryMember::kChains: entry_.chains.clear(); break;
        case EntryMember::kMetadata:
          for (MetadataMember m : {MetadataMember::kProcessName, MetadataMember::kProcess,
                                   MetadataMember::kProcessPath, MetadataMember::kProcessPathName})
            entry_.metadata_text(m).clear();
          break;
        case EntryMember::kOther: break;
      }
    } else if (depth_ == 4 && entry_.in_metadata) {
      entry_.metadata = metadata_member(key);
      if (entry_.metadata != MetadataMember::kOther) entry_.metadata_text(entry_.metadata).clear();
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    // The reader counts the end of the text as one more character read:
    // an error past the last one means the text stopped mid-value.
    ran_out_ = position > text_size_;
    return false;
  }

 private:
  bool value(string_t* text) {
    if (depth_ == 0) {
      ended_ = true;
    } else if (depth_ == 2 && in_list_) {
      ++read_;  // an element that is no object names nothing
    } else if (depth_ == 3 && in_entry_ && text) {
      if (entry_.member == EntryMember::kRule) entry_.rule = std::move(*text);
      if (entry_.member == EntryMember::kRulePayload) entry_.rule_payload = std::move(*text);
    } else if (depth_ == 4 && text) {
      if (entry_.in_chains && !text->empty()) entry_.chains.push_back(std::move(*text));
      if (entry_.in_metadata && entry_.metadata != MetadataMember::kOther)
        entry_.metadata_text(entry_.metadata) = std::move(*text);
    }
    return true;
  }

  bool open(bool object) {
    const int level = depth_;
    if (++depth_ > kControllerJsonDepthLimit) {
      too_deep_ = true;
      return false;
    }
    if (level == 1 && connections_member_ && !object) {
      in_list_ = true;
    } else if (level == 2 && in_list_) {
      in_entry_ = object;
      entry_ = PendingEntry{};
    } else if (level == 3 && in_entry_) {
      entry_.in_chains = !object && entry_.member == EntryMember::kChains;
      entry_.in_metadata = object && entry_.member == EntryMember::kMetadata;
    }
    return true;
  }

  bool close() {
    const int level = --depth_;
    if (level == 0) {
      ended_ = true;
    } else if (level == 1 && in_list_) {
      in_list_ = false;
      list_closed_ = true;
    } else if (level == 2 && in_list_) {
      if (in_entry_) {
        if (std::optional<nlohmann::json> entry = entry_.kept()) {
          if (entries_.size() == kMaxKeptConnections) {
            full_ = true;  // the list is cut before this entry
            return false;
          }
          entries_.push_back(std::move(*entry));
        }
      }
      ++read_;
      in_entry_ = false;
    } else if (level == 3 && in_entry_) {
      entry_.in_chains = entry_.in_metadata = false;
    }
    return true;
  }

  std::size_t text_size_;
  int depth_ = 0;
  bool connections_member_ = false;  // the member being read is "connections"
  bool in_list_ = false;
  bool list_closed_ = false;
  bool in_entry_ = false;  // the element being read is an object
  bool ended_ = false;     // the reply's value is complete
  bool too_deep_ = false;
  bool full_ = false;  // one more entry than may be kept
  bool ran_out_ = false;
  std::size_t read_ = 0;  // elements of the list read whole
  PendingEntry entry_;
  std::vector<nlohmann::json> entries_;
};

}  // namespace

// Counts open brackets without parsing, so a too deeply nested text is refused before the parser
// sees it. With a limit of 1, "[]" passes and "[[]]" does not.
bool json_nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside strings do not count, and a quote after a backslash does not end the string.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // Unbalanced brackets are not judged here; the parser refuses them.
      --depth;
    }
  }
  return true;
}

std::string connection_route_label(const nlohmann::json& entry) {
  const std::string rule = string_member(entry, "rule");
  const std::string payload = string_member(entry, "rulePayload");
  // A payload without a rule is dropped. The rule "Domain" with payload "example.com" and chains A
  // and B gives "Domain:example.com -> A / B".
  const std::string rule_text = !rule.empty() && !payload.empty() ? rule + ":" + payload : rule;

  const std::vector<std::string> chains = connection_chains(entry);
  if (chains.empty()) return rule_text;
  const std::string joined = join(chains, " / ");
  if (rule_text.empty()) return joined;
  return rule_text + " -> " + joined;
}

std::map<std::string, std::vector<std::string>, std::less<>> route_labels_by_chain(
    const std::vector<nlohmann::json>& connections, std::size_t per_chain) {
  std::map<std::string, std::vector<std::string>, std::less<>> labels;
  for (const nlohmann::json& entry : connections) {
    const std::vector<std::string> chains = connection_chains(entry);
    if (chains.empty()) continue;
    const std::string label = connection_route_label(entry);
    for (const std::string& name : chains) {
      // The lookup creates the entry, so a chain name appears in the result even when per_chain is
      // 0 and its list stays empty. Otherwise a list keeps the first per_chain distinct labels in
      // connection order.
      std::vector<std::string>& list = labels[name];
      if (!label.empty() && list.size() < per_chain && std::find(list.begin(), list.end(), label) == list.end())
        list.push_back(label);
    }
  }
  return labels;
}

std::string json_first_nonempty_str(const nlohmann::json& value, std::string_view first_key,
                                    std::string_view second_key) {
  // An empty string under the first key counts as missing, so the second key is tried.
  for (std::string_view key : {first_key, second_key}) {
    std::string text = string_member(value, key);
    if (!text.empty()) return text;
  }
  return {};
}

std::optional<nlohmann::json> parse_controller_json(std::string_view body) {
  const std::optional<std::string> mended = json_with_unpaired_surrogates_replaced(body);
  const std::string_view text = mended ? std::string_view(*mended) : body;
  if (!json_nesting_within(text, kControllerJsonDepthLimit)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

ControllerConnections connections_from_reply(std::string_view body) {
  const std::optional<std::string> mended = json_with_unpaired_surrogates_replaced(body);
  const std::string_view text = mended ? std::string_view(*mended) : body;
  // Nested too deep anywhere, also past a cut: refused whole.
  if (!json_nesting_within(text, kControllerJsonDepthLimit)) return {};
  ConnectionsReader reader(text.size());
  const bool whole = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  return reader.result(whole);
}

}  // namespace qv
