// The help pages in the work directory: the page F1 opens and every page a page links to.
#include "tests/common/testpaths.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
using namespace telmira::test;

namespace {

TEST(ShippedHelp, TheF1PageAndEveryLinkedPageExist) {
    WorkCopy work;
    const fs::path help = work / "help";
    ASSERT_TRUE(fs::is_regular_file(help / "About.html")); // what the main window's F1 opens
    const std::regex link(R"re(href="([^"#:]+)")re");
    int pages = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(help)) {
        if (entry.path().extension() != ".html")
            continue;
        ++pages;
        const std::string text = readFile(entry.path());
        EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos) << entry.path();
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
            EXPECT_TRUE(fs::is_regular_file(help / (*it)[1].str()))
                << entry.path() << " links to " << (*it)[1].str();
    }
    EXPECT_GE(pages, 3);
}

} // namespace
