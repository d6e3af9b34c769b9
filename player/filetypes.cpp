/*
 * Finds a file's type code from the extension of its name, through one table in which a type may
 * own several extensions. Also splits a trailing ":number" sub-item off a name.
 */
#include "player/filetypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace telmira::player {

namespace {

struct Extension {
    std::string_view text;
    std::uint8_t type;
};

constexpr Extension kExtensions[] = {
    {".pt3", filetype::kPt3},     {".fxm", filetype::kFxm},   {".wav", filetype::kWave},
    {".mid", filetype::kMidi},    {".midi", filetype::kMidi}, {".kar", filetype::kMidi},
    {".zmid", filetype::kMelody},
};

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The extension of the last path component, with its dot; empty when it has none.
std::string_view extensionOf(std::string_view name) {
    // Only '/' separates path components. A dot before the last slash belongs to a directory, so
    // "a.b/c" has no extension, while "dir/Song.PT3" gives ".PT3".
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return name.substr(dot);
}

} // namespace

std::uint8_t fileTypeOf(std::string_view name) {
    const std::string extension = lower(extensionOf(name));
    for (const Extension& e : kExtensions)
        if (extension == e.text)
            return e.type;
    return filetype::kNone;
}

// The table texts are lower case, so the extension is lowered before comparing: ".KAR" belongs to
// kMidi, and ".mid" does not belong to kMelody.
bool isOwnExtension(std::uint8_t type, std::string_view extension) {
    const std::string e = lower(extension);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const Extension& x) { return x.type == type && x.text == e; });
}

// The name is split at its last colon: "tune.pt3:2" gives {"tune.pt3", 2}. A trailing colon, a
// suffix with non-digits such as ":a1", a sign, or a number too large for int keeps the whole name
// with index -1.
SubItemName splitSubItem(std::string_view name) {
    const std::size_t colon = name.find_last_of(':');
    if (colon == std::string_view::npos || colon + 1 == name.size())
        return {std::string(name), -1};
    const std::string_view digits = name.substr(colon + 1);
    int index = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc() || end != digits.data() + digits.size() || index < 0)
        return {std::string(name), -1};
    return {std::string(name.substr(0, colon)), index};
}

} // namespace telmira::player
