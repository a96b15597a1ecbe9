// A described host: a JSON file whose content becomes the state of the fake
// Windows layer, so that the whole program runs natively on the host the
// file describes (tools/quorvel_host_run.cpp). Every field, its type and its
// default are documented in docs/host-file.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tests/fake_win/fake_win.h"

namespace qv::host_file {

// Fills the state from the file's text. A fault gives one line that names
// the field and what is wrong with it ("field adapters[0].if_index: expected
// a whole number from 0 to 4294967295, found a text"; "unknown field
// adapters[0].ifindex"; "not valid JSON: ..."); the state is then only
// partly filled.
std::optional<std::string> load_host_text(std::string_view text, fake::WinState& state);

// Reads the file and loads it; a fault line begins with the file's path
// ("hosts/lan.json: field ...", "hosts/lan.json: cannot read the file (...)").
std::optional<std::string> load_host_file(const std::string& path, fake::WinState& state);

}  // namespace qv::host_file
