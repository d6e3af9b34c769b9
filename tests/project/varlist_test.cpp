// The page machine of the variable pages: records into lines, the value check, the project
// writes of the preset-variable editor, the moves between lines and the exchange with the
// phone.
#include "base/linkvocabulary.h"
#include "link/commandrecord.h"
#include "project/varlistmodel.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::pages;

namespace {

// Builds a byte array from small integers, keeping only each value's low byte through the char
// cast, so replies and expected parameters such as 0xF7 or 250 can be written as plain integer
// lists.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A page over `records` whose project writes land in `project`.
struct Page {
    // The writer and the changed handler are installed before Build, so the project writes and the
    // notification that Build itself makes, such as replacing an out-of-range value with its
    // default, land in `project` and `changedCalls`.
    explicit Page(const QStringList& records, const QStringList& values = {},
                  PageKind kind = PageKind::Presets, const QList<MelodyItem>& melodies = {})
        : model(kind) {
        // Keyed by record id, so a later write for the same line replaces the earlier one and the
        // map holds each line's last written value.
        model.SetProjectWriter([this](const QString& id, const QString& v) { project[id] = v; });
        // Counts notifications rather than edits: in the save case three edits in a row give one
        // call.
        model.SetChangedHandler([this] { ++changedCalls; });
        model.Build(records, values, melodies);
    }
    VarListModel model;
    QMap<QString, QString> project;
    int changedCalls = 0;
};

} // namespace

// The top byte of Address together with Type picks the class, and the lower bytes give the number.
// 0x40 gives the time class for a time line but kClassByte99 for an integer, and a delimiter keeps
// the raw 2. 0xFF gives number 255 and 0x64 gives 100. For a checkbox the bit comes from
// Additional, so Additional=3 gives mask 1<<3 = 0x08. A record with no Address leaves class,
// number and mask at zero.
TEST(VarRecord, AddressGivesClassNumberAndMask) {
    const struct {
        const char* line;
        int lineClass;
        int number;
        int mask;
    } cases[] = {
        {"1=Type=checkbox; Address=80000003; Additional=3;", kClassBit, 3, 0x08},
        {"1=Type=checkbox; Address=80000000;", kClassBit, 0, 0x02}, // bit 1 by default
        {"1=Type=time; Address=40000002; Additional=12;", kClassTime, 2, 0},
        {"1=Type=integer; Address=40000004;", kClassByte99, 4, 0},
        {"1=Type=integer; Address=200000FF;", kClassByteFF, 255, 0},
        {"1=Type=string; Address=08000064;", kClassDigits, 100, 0},
        {"1=Type=delimiter; Address=02000005;", 2, 0, 0},
        {"1=Type=string;", 0, 0, 0},
    };
    // Each expectation streams the record text so a failing row names its own case.
    for (const auto& c : cases) {
        const VarRecord r = ParseVarRecord(QString::fromUtf8(c.line));
        EXPECT_EQ(r.lineClass, c.lineClass) << c.line;
        EXPECT_EQ(r.number, c.number) << c.line;
        EXPECT_EQ(r.bitMask, c.mask) << c.line;
    }
}

// maxLength follows the digit count of Max for integers (100 gives 3, 59 gives 2); for strings it
// takes Additional when present, else 10. Sel=MelodyList makes a melody list, and a record with no
// Type has kind None whatever its other keys. A radiogroup with one Sel item gets a leading item
// before it, and Color is read from $-prefixed hex.
TEST(VarRecord, ControlLimitsAndKinds) {
    EXPECT_EQ(ParseVarRecord("a=Type=integer; Max=100;").maxLength, 3);
    EXPECT_EQ(ParseVarRecord("a=Type=integer; Max=59;").maxLength, 2);
    EXPECT_EQ(ParseVarRecord("a=Type=String;").maxLength, 10);
    EXPECT_EQ(ParseVarRecord("a=Type=string; Additional=32;").maxLength, 32);
    EXPECT_EQ(ParseVarRecord("a=Type=combobox; Sel=MelodyList;").kind, LineKind::MelodyList);
    EXPECT_EQ(ParseVarRecord("a=Name=x; FuncButton=1;").kind, LineKind::None);
    const VarRecord one = ParseVarRecord(QString::fromUtf8("a=Type=radiogroup; Sel=Тон;"));
    EXPECT_EQ(one.items, (QStringList{QString::fromUtf8("Выкл."), QString::fromUtf8("Тон")}));
    EXPECT_EQ(ParseVarRecord("a=Type=checkbox; Color=$00E8D8C8;").color, 0xE8D8C8);
}

// In "!90:00" the four digit positions are editable and the colon is a literal: strip drops it
// ("07:30" becomes "0730") and withLiterals puts it back. qtMask swaps the mask's 9 and 0, giving
// "09:99", and "; " makes a space the blank character in Qt's mask syntax.
TEST(EditMaskForms, StripsAndRestoresLiterals) {
    const EditMask time = ParseEditMask(QStringLiteral("!90:00"));
    EXPECT_EQ(time.editable, 4);
    EXPECT_EQ(time.strip(QStringLiteral("07:30")), QStringLiteral("0730"));
    EXPECT_EQ(time.withLiterals(QStringLiteral("0730")), QStringLiteral("07:30"));
    EXPECT_EQ(time.qtMask(), QStringLiteral("09:99; "));
}

// CheckValue compares the shown text with the stored one and empties valueText whenever the entry
// is invalid. "0760" is rejected although 7·60+60 = 480 is below Max, so the minutes part is
// checked on its own. "0730" against "730", and "" against "0", count as unchanged, so that
// comparison is by value, while a maskedit "0495 " against "495" is changed. A string's allowed
// characters follow its class: "Ж@" fails in class 0x10 but passes in class 0x08.
TEST(ValueCheck, ChecksEachType) {
    const struct {
        const char* record;
        const char* shown;
        const char* stored;
        const char* valueText;
        bool changed;
        bool invalid;
    } cases[] = {
        {"a=Type=integer; Min=8; Max=60;", "12", "10", "12", true, false},
        {"a=Type=integer; Min=8; Max=60;", "61", "10", "", true, true},
        {"a=Type=integer; Min=8; Max=60;", "1x", "10", "", true, true},
        {"a=Type=integer; Min=0; Max=60;", "", "0", "0", false, false},
        {"a=Type=time; Mask=!90:00; Max=1439;", "2460", "0730", "", true, true},
        {"a=Type=time; Mask=!90:00; Max=1439;", "0760", "0730", "", true, true},
        {"a=Type=time; Mask=!90:00; Max=1439;", "0730", "730", "0730", false, false},
        {"a=Type=maskedit; Mask=00000;", "0495 ", "495", "0495 ", true, false},
        {"a=Type=checkbox;", "1", "true", "1", false, false},
        {"a=Type=radiogroup;", "0", "5", "0", true, false},
        {"a=Type=trackbar; Min=0; Max=15;", "8", "8", "8", false, false},
        {"a=Type=combobox; Sel=a, b;", "1", "0", "1", true, false},
        {"a=Type=string; Address=10000001;", "Привет#1.", "x", "Привет#1.", true, false},
        {"a=Type=string; Address=10000001;", "Ж@", "x", "", true, true},
        {"a=Type=string; Address=08000001;", "Ж@", "x", "Ж@", true, false},
    };
    for (const auto& c : cases) {
        const VarRecord r = ParseVarRecord(QString::fromUtf8(c.record));
        QString shown = QString::fromUtf8(c.shown);
        const ValueCheck check = CheckValue(r, shown, QString::fromUtf8(c.stored));
        EXPECT_EQ(check.valueText, QString::fromUtf8(c.valueText)) << c.record << " " << c.shown;
        EXPECT_EQ(check.changed, c.changed) << c.record << " " << c.shown;
        EXPECT_EQ(check.invalid, c.invalid) << c.record << " " << c.shown;
    }
}

// Project values override a record's Value when in range: s shows 12345 unchanged, while i's 75
// exceeds Max 60, so the record default comes back. The melody combobox's "2" is shown as the
// matching melody id "002" and counts as unchanged.
TEST(PresetPage, ProjectValuesShowAndGoBackInStoredForm) {
    Page page({"s=Type=string; Value=1;", "i=Type=integer; Value=10; Min=8; Max=60;",
               "d=Type=delimiter; Name=x;", "m=Type=combobox; Sel=MelodyList; Value=001;"},
              {"s=12345;", "i=75", "m=2"}, PageKind::Presets, {{"001", "001=a"}, {"002", "002=b"}});
    const VarListModel& m = page.model;
    EXPECT_EQ(m.Line(0).shown, "12345");
    EXPECT_FALSE(m.Line(0).check.changed);
    // The project receives the stored form, with the trailing semicolon that the shown text lacks.
    EXPECT_EQ(page.project.value("s"), "12345;");
    // Out of range: the record's default is shown, marked changed and written.
    EXPECT_EQ(m.Line(1).shown, "10");
    EXPECT_TRUE(m.Line(1).check.changed);
    EXPECT_EQ(page.project.value("i"), "10");
    // Build reports the page change once, though it wrote a replaced value.
    EXPECT_EQ(page.changedCalls, 1);
    // Delimiters never reach the project.
    EXPECT_FALSE(page.project.contains("d"));
    EXPECT_EQ(m.Line(3).shown, "002");
    EXPECT_FALSE(m.Line(3).check.changed);
}

// An invalid entry writes an empty value to the project rather than keeping the old one. Undo puts
// the stored "12" back into the line and writes it to the project again.
TEST(PresetPage, InvalidEntryEmptiesTheProjectValueAndUndoRestores) {
    Page page({"i=Type=integer; Value=10; Min=8; Max=60;"}, {"i=12"});
    page.model.SetShown(0, "99");
    EXPECT_TRUE(page.model.Line(0).check.invalid);
    EXPECT_EQ(page.project.value("i"), "");
    page.model.Undo(0);
    EXPECT_EQ(page.model.Line(0).shown, "12");
    EXPECT_FALSE(page.model.Line(0).check.changed);
    EXPECT_EQ(page.project.value("i"), "12");
}

// CommitAll copies each shown value into stored and clears changed, leaving shown as it is, so the
// trackbar keeps 9 and the string's stored becomes "xyz".
TEST(PresetPage, SaveMakesEveryLineUnchangedWithoutTouchingControls) {
    Page page({"c=Type=checkbox; Value=0;", "t=Type=trackbar; Min=0; Max=15; Value=3;",
               "s=Type=string; Value=a;"});
    page.model.SetShown(0, "1");
    page.model.SetShown(1, "9");
    page.model.SetShown(2, "xyz");
    // Three edits, one notification: the handler runs when the page turns from unchanged to
    // changed.
    EXPECT_EQ(page.changedCalls, 1);
    page.model.CommitAll();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(page.model.Line(i).check.changed) << i;
    EXPECT_EQ(page.model.Line(1).shown, "9");
    EXPECT_EQ(page.model.Line(2).stored, "xyz");
    EXPECT_FALSE(page.model.PageChanged());
    page.model.SetShown(0, "0");
    // After the commit the page is unchanged again, so the next edit notifies once more.
    EXPECT_EQ(page.changedCalls, 2);
}

// Delimiters sit at 0, 2 and 5, so the selectable lines are 1, 3 and 4. Previous and Next stop at
// First and Last rather than wrapping, and Next(1) jumps over the delimiter at 2 to 3. PageDown
// clamps to Last, and PageUp(4, 2) would land on delimiter 2 and ends on 1.
TEST(PresetPage, MovesSkipDelimitersAndStopAtTheEnds) {
    Page page({"h=Type=delimiter;", "a=Type=checkbox;", "h2=Type=delimiter;", "b=Type=checkbox;",
               "c=Type=checkbox;", "h3=Type=delimiter;"});
    const VarListModel& m = page.model;
    EXPECT_EQ(m.First(), 1);
    EXPECT_EQ(m.Last(), 4);
    EXPECT_EQ(m.Previous(1), 1);
    EXPECT_EQ(m.Next(4), 4);
    EXPECT_EQ(m.Next(1), 3);
    EXPECT_EQ(m.PageDown(1, 10), 4);
    EXPECT_EQ(m.PageUp(4, 2), 1);
    // The delimiter at 2 maps to 1 and an index past the end falls back to First; a page of
    // delimiters only gives -1.
    EXPECT_EQ(m.ValidCurrent(2), 1);
    EXPECT_EQ(m.ValidCurrent(40), 1);
    EXPECT_EQ(m.ValidCurrent(3), 3);
    Page empty({"h=Type=delimiter;"});
    EXPECT_EQ(empty.model.ValidCurrent(-1), -1);
}

// A phone reply fills only lines whose class and number fall inside a replied block. a, b and f
// are the three filled; c, at number 3, keeps its Value 7; and the time line keeps 0730 though it
// shares number 2 with b.
TEST(PhonePage, ByteBlockFillsOnlyNumbersInsideIt) {
    Page page({"a=Type=integer; Max=99; Address=40000000;",
               "b=Type=integer; Max=99; Address=40000002;",
               "c=Type=integer; Max=99; Value=7; Address=40000003;",
               "t=Type=time; Mask=!90:00; Max=1439; Value=0730; Address=40000002; Additional=12;",
               "f=Type=integer; Max=255; Address=20000001;"},
              {}, PageKind::PhoneSettings);
    const auto out =
        page.model.CommandReply(bytes({4, 3, 11, 12, 13, 2, 2, 0, 250, 9, 1, 0}), false, 0, false);
    EXPECT_EQ(page.model.Line(0).shown, "11");
    EXPECT_EQ(page.model.Line(1).shown, "13");
    EXPECT_EQ(page.model.Line(2).shown, "7");
    EXPECT_EQ(page.model.Line(3).shown, "0730");
    EXPECT_EQ(page.model.Line(4).shown, "250");
    EXPECT_EQ(out.filled.size(), 3);
    // Phone values neither write the project nor raise the changed handler.
    EXPECT_TRUE(page.project.isEmpty());
    EXPECT_EQ(page.changedCalls, 0);
}

TEST(PhonePage, BitLineReadsAndWritesItsMask) {
    Page page({"b=Type=checkbox; Address=80000002; Additional=3;"}, {}, PageKind::PhoneSettings);
    // Additional=3 gives mask 0x08, so a reply byte 0x08 shows the bit as set.
    page.model.CommandReply(bytes({8, 3, 0, 0, 0x08}), false, 0, false);
    EXPECT_EQ(page.model.Line(0).shown, "1");
    EXPECT_FALSE(page.model.Line(0).check.changed);
    // Nothing to send: the phone's value is the last sent one.
    EXPECT_TRUE(page.model.WritesFor(0, VarListModel::Event::Enter).isEmpty());

    page.model.SetShown(0, "0");
    // Clearing sends the number 2 with the inverted mask, 0xFF ^ 0x08 = 0xF7, and leaves the flag
    // buffer all zero.
    auto writes = page.model.WritesFor(0, VarListModel::Event::Change);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].command, link::kWriteBitVariable);
    EXPECT_EQ(writes[0].name, 3);
    EXPECT_EQ(writes[0].parameters, bytes({2, 0xF7}));
    EXPECT_EQ(page.model.FlagBuffer(), bytes({0, 0, 0}));

    page.model.SetShown(0, "1");
    writes = page.model.WritesFor(0, VarListModel::Event::Change);
    ASSERT_EQ(writes.size(), 1);
    // Setting sends the number with 0x80 added, 0x82, and the mask itself; an immediate second
    // Change finds nothing new to send.
    EXPECT_EQ(writes[0].parameters, bytes({0x82, 0x08}));
    EXPECT_TRUE(page.model.WritesFor(0, VarListModel::Event::Change).isEmpty());
}

TEST(PhonePage, WritesFollowTheClassAndTheEvent) {
    Page page({"v=Type=spinedit; Min=0; Max=20; Address=40000005;",
               "f=Type=trackbar; Min=0; Max=250; Address=20000002;",
               "t=Type=time; Mask=!90:00; Max=1439; Address=40000002; Additional=12;",
               "s=Type=string; Address=08000065;", "p=Type=string; Address=08000003;",
               "i=Type=integer; Min=0; Max=20; Address=20000004;"},
              {}, PageKind::PhoneSettings);
    using E = VarListModel::Event;
    VarListModel& m = page.model;
    // A spinedit at class 0x40 sends kWriteVariable with its number 5 and the value on Change
    // only, so Exit afterwards has nothing left.
    m.SetShown(0, "9");
    EXPECT_TRUE(m.WritesFor(0, E::Enter).isEmpty());
    auto w = m.WritesFor(0, E::Change);
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0].command, link::kWriteVariable);
    EXPECT_EQ(w[0].parameters, bytes({5, 9}));
    EXPECT_TRUE(m.WritesFor(0, E::Exit).isEmpty()); // already sent

    // The trackbar at class 0x20, number 2, marks its number with 0x80, giving 0x82 followed by
    // 200.
    m.SetShown(1, "200");
    w = m.WritesFor(1, E::Change);
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0].parameters, bytes({0x82, 200}));

    // A time goes out only on Exit, as two writes: hours 21 to its number 2 and minutes 45 to the
    // next number, 3.
    m.SetShown(2, "2145");
    EXPECT_TRUE(m.WritesFor(2, E::Change).isEmpty());
    w = m.WritesFor(2, E::Exit);
    ASSERT_EQ(w.size(), 2);
    EXPECT_EQ(w[0].parameters, bytes({2, 21}));
    EXPECT_EQ(w[1].parameters, bytes({3, 45}));
    m.SetShown(2, "2575"); // invalid: not sent
    EXPECT_TRUE(m.WritesFor(2, E::Exit).isEmpty());

    // A string at number 0x65 = 101 is written on Exit as one kWriteBlock.
    m.SetShown(3, "495");
    w = m.WritesFor(3, E::Exit);
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0].command, link::kWriteBlock);
    EXPECT_EQ(w[0].parameters, bytes({0xA4, 1, 0, 0, 3, 0x94, 0x05}));
    m.SetShown(4, "12");
    EXPECT_TRUE(m.WritesFor(4, E::Exit).isEmpty()); // a preset digit string, not a cell

    // Class 20 on an edit written only on Change, which an edit does not raise.
    m.SetShown(5, "4");
    EXPECT_TRUE(m.WritesFor(5, E::Exit).isEmpty());
}

TEST(PhonePage, ValueFromThePhoneReplacesTheUsersChange) {
    Page page({"v=Type=spinedit; Min=0; Max=20; Value=3; Address=40000001;"}, {},
              PageKind::PhoneSettings);
    // The user's unsent value stays marked changed until the reply arrives.
    page.model.SetShown(0, "7");
    EXPECT_TRUE(page.model.Line(0).check.changed);
    page.model.CommandReply(bytes({4, 2, 0, 5}), false, 0, false);
    // The phone's reply overwrites the edit, and the line becomes unchanged.
    EXPECT_EQ(page.model.Line(0).shown, "5");
    EXPECT_FALSE(page.model.Line(0).check.changed);
}

TEST(PhonePage, ServiceAreaRepliesArmTheContinuation) {
    Page page({"s=Type=string; Address=08000069;"}, {}, PageKind::PhoneSettings);
    // The first reply gives continuation 0; the second gives 5, with kReadServiceArea as the
    // follow-up command.
    auto out = page.model.CommandReply(bytes({24, 3, 0, 2, 0x21}), false, 0, false);
    EXPECT_EQ(out.continuation, 0);
    out = page.model.CommandReply(bytes({24, 3, 5, 2, 0x43}), false, 0, false);
    EXPECT_EQ(out.continuation, 5);
    EXPECT_EQ(out.continuationCommand, link::kReadServiceArea);
    EXPECT_EQ(page.model.Line(0).shown, "34");
    // A cell longer than its line's mask shows what the mask holds, unchanged and not sent back.
    Page masked({"m=Type=maskedit; Mask=000; Max=999; Address=08000065;"}, {},
                PageKind::PhoneSettings);
    masked.model.CommandReply(bytes({24, 4, 1, 5, 0x21, 0x43, 0x05}), false, 0, false);
    EXPECT_EQ(masked.model.Line(0).shown, "123");
    EXPECT_FALSE(masked.model.Line(0).check.changed);
    EXPECT_TRUE(masked.model.WritesFor(0, VarListModel::Event::Exit).isEmpty());
    // With the service-area editor open, cells beyond its rows are ignored.
    out = page.model.CommandReply(bytes({24, 2, 9, 0, 24, 2, 1, 0}), true, 4, false);
    ASSERT_EQ(out.serviceCells.size(), 1);
    EXPECT_EQ(out.serviceCells[0].first, 1);
    EXPECT_EQ(out.continuation, 1);
    // This one reply yields noRoom.
    EXPECT_TRUE(page.model.CommandReply(bytes({31, 0}), false, 0, false).noRoom);
}

TEST(PresetPage, PresetDigitStringsComeFromBlockSeven) {
    // Preset lines at class 0x08 take digit strings from block 7 replies: e shows 123 and p shows
    // 89.
    Page page({"e=Type=string; Value=1; Address=08000001;", "p=Type=string; Address=08000002;"});
    page.model.CommandReply(bytes({7, 3, 1, 0x21, 0xB3, 7, 2, 2, 0x98}), false, 0, false);
    EXPECT_EQ(page.model.Line(0).shown, "123");
    EXPECT_EQ(page.model.Line(1).shown, "89");
    // Imported values are changes of the project.
    EXPECT_TRUE(page.model.Line(0).check.changed);
    // The project gets the stored form, with its trailing semicolon.
    EXPECT_EQ(page.project.value("e"), "123;");
}

// ReadCommands(start) gives two commands, the second carrying start as its single parameter byte.
// ReadWaiting is true when the queued texts hold the first read alone, and false when both reads
// or nothing are queued. The first read of the auto-settings page is named 10, and the presets
// page's second read uses command 6.
TEST(PageReads, QueuedReadsAndTheWaitingCheck) {
    const auto text = [](const link::CommandRecord& r) { return *link::commandRecordText(r); };
    VarListModel phone(PageKind::PhoneSettings);
    const auto reads = phone.ReadCommands(0);
    ASSERT_EQ(reads.size(), 2);
    EXPECT_EQ(reads[1].parameters, bytes({0}));
    EXPECT_EQ(phone.ReadCommands(2)[1].parameters, bytes({2}));
    EXPECT_TRUE(VarListModel::ReadWaiting({text(reads[0])}));
    EXPECT_FALSE(VarListModel::ReadWaiting({text(reads[0]), text(reads[1])}));
    EXPECT_FALSE(VarListModel::ReadWaiting({}));
    EXPECT_EQ(VarListModel(PageKind::AutoSettings).ReadCommands(0)[0].name, 10);
    EXPECT_EQ(VarListModel(PageKind::Presets).ReadCommands(0)[1].command, 6);
}
