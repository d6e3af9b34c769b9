// mkparadox DIR: writes the Paradox tables of an earlier installation (NoteBook, Archives,
// MelodyList with their blob files) into DIR, as the fixtures of the upgrade import.
#include "tests/tools/mkparadox/paradoxwriter.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkparadox DIR\n");
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    const std::string error = telmira::test::writeEarlierInstallation(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "mkparadox: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
