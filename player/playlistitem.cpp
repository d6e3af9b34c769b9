/*
 * Turns an entry's error code into its message and builds the play-list title, where an error
 * outranks author and title and the bare file name comes last.
 */
#include "player/playlistitem.h"

#include "player/filetypes.h"

namespace telmira::player {

std::string itemErrorText(int code) {
    switch (code) {
    case itemerror::kFileNotFound:
        return "File not found";
    case itemerror::kReadError:
        return "Error reading file";
    case itemerror::kAudioLibrary:
        return "Error calling libsndfile";
    case itemerror::kBadStructure:
        return "Bad file structure";
    case itemerror::kNotAvailable:
        return "Not available in this build";
    default:
        return {};
    }
}

std::string itemTitle(const TPlayListItem& item) {
    // Only '/' separates directories here, so a path without one is used whole as the name.
    const std::size_t slash = item.path.find_last_of('/');
    const std::string name = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
    if (item.errorCode != itemerror::kNone)
        return name + " (" + itemErrorText(item.errorCode) + ")";
    if (!item.author.empty() && !item.title.empty())
        return item.author + " - " + item.title;
    if (!item.author.empty())
        return item.author;
    if (!item.title.empty())
        return item.title;
    const std::size_t dot = name.find_last_of('.');
    // Only the text from the last dot is tested: for "x.y.z" that is ".z", and "x.y" is returned
    // when it is the type's own.
    if (dot != std::string::npos && isOwnExtension(item.fileType, name.substr(dot)))
        return name.substr(0, dot);
    return name;
}

} // namespace telmira::player
