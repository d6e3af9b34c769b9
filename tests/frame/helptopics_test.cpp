// The help topics: every tool and every numbered context reaches its own page.
#include "frame/helptopics.h"
#include "frame/tooltable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace telmira;

namespace {

// Each tool must find its own topic by name rather than the About fallback. The topic's name must
// equal the tool's name when case is ignored.
TEST(HelpTopics, EveryToolHasAPageOfItsOwn) {
    std::set<std::string> pages;
    for (const ToolInfo& tool : toolTable()) {
        const HelpTopic& topic = helpTopic(QString::fromLatin1(tool.name));
        EXPECT_STRNE(topic.topic, "About") << tool.name;
        EXPECT_EQ(QString::fromLatin1(topic.topic).toLower(),
                  QString::fromLatin1(tool.name).toLower());
        // Page strings include any section after the hash, so two sections of one file count as
        // different pages.
        pages.insert(topic.page);
    }
    EXPECT_EQ(pages.size(), toolTable().size()); // no two tools share a page or section
}

TEST(HelpTopics, NumberedContextsAndNamesFindTheirPages) {
    struct Case {
        int context;
        const char* page;
    };
    // Context 0 and an unknown number such as 12345 both fall back to About.html.
    const Case cases[] = {
        {24, "notebook.html#exchange"}, {40, "melodies.html"},
        {41, "melodies.html#quality"},  {51, "melodies.html#instrument"},
        {60, "phonesetup.html"},        {81, "layouts.html#properties"},
        {90, "variables.html"},         {0, "About.html"}, // no context: the contents
        {12345, "About.html"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(helpTopicByContext(c.context).page, c.page) << c.context;

    EXPECT_STREQ(helpTopic("phone").page, "phone.html"); // names compare without case
    EXPECT_STREQ(helpTopic("").page, "About.html");
    EXPECT_STREQ(helpTopic("NoSuchWindow").page, "About.html");
}

// The page string splits at the hash into a file name and a section. A page with no hash gives an
// empty section.
TEST(HelpTopics, PageAndSectionSplitAtTheHash) {
    const HelpTopic& card = helpTopic("ContactCard");
    EXPECT_EQ(helpPageFile(card), "notebook.html");
    EXPECT_EQ(helpPageSection(card), "card");
    const HelpTopic& about = helpTopic("About");
    EXPECT_EQ(helpPageFile(about), "About.html");
    EXPECT_TRUE(helpPageSection(about).isEmpty());
}

// Names must be unique ignoring case, because lookup by name ignores case. Context 0 means "none"
// and may repeat.
TEST(HelpTopics, NamesAndContextsAreUnique) {
    std::set<std::string> names;
    std::set<int> contexts;
    for (const HelpTopic& topic : helpTopics()) {
        // insert reports false in .second for a name already present, which marks a duplicate.
        EXPECT_TRUE(names.insert(QString::fromLatin1(topic.topic).toLower().toStdString()).second)
            << topic.topic;
        if (topic.context != 0) {
            EXPECT_TRUE(contexts.insert(topic.context).second) << topic.context;
        }
    }
}

} // namespace
