#pragma once

#include <QString>

#include <span>

// The help topics: which page of help/ (and which section of it) answers F1 in each window. The
// windows name their topic; the numbered contexts are those the dialogs were designed with.
// Plain data, no widgets.
namespace telmira {

struct HelpTopic {
    const char* topic; // the name a window asks for; tool topics are the tool table's names
    int context;       // the numbered help context, 0 when the window has none
    const char* page;  // a page of help/, with "#section" where the window has its own section
};

// Every topic, the main window's "About" first.
std::span<const HelpTopic> helpTopics();
// The topic of this name (case-insensitive); the "About" topic for an unknown or empty name.
const HelpTopic& helpTopic(const QString& topic);
// The topic of a numbered context; the "About" topic for an unknown number.
const HelpTopic& helpTopicByContext(int context);

// The page file of a topic ("notebook.html") and its section ("card", empty for none).
QString helpPageFile(const HelpTopic& topic);
QString helpPageSection(const HelpTopic& topic);

} // namespace telmira
