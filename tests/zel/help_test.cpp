// The help pages in the work directory: the page F1 opens and every page a page links to.
#include "frame/helptopics.h"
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
    const std::regex link(R"re(href="([^"#:]+)(?:#([^"]*))?")re");
    int pages = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(help)) {
        if (entry.path().extension() != ".html")
            continue;
        ++pages;
        const std::string text = readFile(entry.path());
        EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos) << entry.path();
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const fs::path target = help / (*it)[1].str();
            ASSERT_TRUE(fs::is_regular_file(target))
                << entry.path() << " links to " << (*it)[1].str();
            if ((*it)[2].matched) {
                EXPECT_NE(readFile(target).find("id=\"" + (*it)[2].str() + "\""), std::string::npos)
                    << entry.path() << " links to " << (*it).str();
            }
        }
    }
    EXPECT_GE(pages, 3);
}

// Each window's F1 page is shipped, with the section it jumps to.
TEST(ShippedHelp, EveryTopicsPageAndSectionExist) {
    WorkCopy work;
    for (const telmira::HelpTopic& topic : telmira::helpTopics()) {
        const fs::path page = work / "help" / telmira::helpPageFile(topic).toStdString();
        ASSERT_TRUE(fs::is_regular_file(page)) << topic.topic;
        const QString section = telmira::helpPageSection(topic);
        if (!section.isEmpty()) {
            EXPECT_NE(readFile(page).find("id=\"" + section.toStdString() + "\""),
                      std::string::npos)
                << topic.topic << ": " << topic.page;
        }
    }
    // The dialog "О программе" shows this page.
    EXPECT_TRUE(fs::is_regular_file(work / "help" / "licenses.html"));
}

} // namespace
