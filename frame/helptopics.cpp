/*
 * Maps help topic names and numbered contexts to help pages through one fixed table, scanned in
 * order. Both lookups fall back to the table's first entry, so a caller always gets a page. A page
 * string may carry "#section", which helpPageFile and helpPageSection split apart.
 */
#include "frame/helptopics.h"

namespace telmira {
namespace {

// The "About" entry must stay first because both lookups fall back to kTopics[0]. Where a name or
// a nonzero context occurs twice, the earlier entry wins.
constexpr HelpTopic kTopics[] = {
    {"About", 0, "About.html"},
    {"Start", 0, "start.html"},
    {"Settings", 0, "start.html#settings"},
    {"CommandLine", 0, "commandline.html"},
    // tool tabs
    {"Archives", 0, "archives.html"},
    {"CallCost", 0, "archives.html#cost"},
    {"NoteBook", 0, "notebook.html"},
    {"ContactCard", 0, "notebook.html#card"},
    {"Transfer", 0, "notebook.html#transfer"},
    {"Exchange", 24, "notebook.html#exchange"},
    {"VocEditor", 0, "codes.html"},
    {"MelodyList", 40, "melodies.html"},
    {"Quality", 41, "melodies.html#quality"},
    {"Instrument", 51, "melodies.html#instrument"},
    {"MelodySetChoice", 0, "melodies.html#assign"},
    {"PhoneSetup", 60, "phonesetup.html"},
    {"AutoSetup", 0, "phonesetup.html#answering"},
    {"Matrix", 0, "layouts.html"},
    {"LayoutProperties", 81, "layouts.html#properties"},
    {"VarList", 90, "variables.html"},
    // windows beside the tabs
    {"Project", 0, "projects.html"},
    {"Export", 0, "projects.html#export"},
    {"Phone", 0, "phone.html"},
    {"AnsweringMachine", 0, "phone.html#answering"},
    {"Alarms", 0, "alarms.html"},
    {"Debug", 0, "debug.html"},
    {"TestConnect", 0, "debug.html#test"},
};

} // namespace

std::span<const HelpTopic> helpTopics() {
    return kTopics;
}

const HelpTopic& helpTopic(const QString& topic) {
    for (const HelpTopic& entry : kTopics)
        if (topic.compare(QLatin1String(entry.topic), Qt::CaseInsensitive) == 0)
            return entry;
    return kTopics[0];
}

const HelpTopic& helpTopicByContext(int context) {
    // Zero and negative numbers go straight to the fallback without a scan, so the many entries
    // with context 0 are never matched by number.
    if (context > 0)
        for (const HelpTopic& entry : kTopics)
            if (entry.context == context)
                return entry;
    return kTopics[0];
}

QString helpPageFile(const HelpTopic& topic) {
    const QString page = QString::fromLatin1(topic.page);
    // The text before the first '#', or the whole string without one: "notebook.html#card" gives
    // "notebook.html".
    return page.section(QLatin1Char('#'), 0, 0);
}

QString helpPageSection(const HelpTopic& topic) {
    const QString page = QString::fromLatin1(topic.page);
    // "notebook.html#card" gives "card"; "start.html" gives a null string.
    return page.contains(QLatin1Char('#')) ? page.section(QLatin1Char('#'), 1) : QString();
}

} // namespace telmira
