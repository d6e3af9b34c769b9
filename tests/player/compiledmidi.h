// A real MIDI file compiled by midi2zavra against the shipped bank, as the desktop compiles a
// melody for its preview.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace telmira::player::test {

// The compiled melody file of `midi`; empty, with midi2zavra's output in `log`, when it fails.
std::vector<std::uint8_t> compileMidi(const std::filesystem::path& midi, std::string* log);

} // namespace telmira::player::test
