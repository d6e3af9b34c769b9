/*
 * Converts phone-book records to vCards and back, and runs the export and import of whole files.
 * On export, PlaceNumbers gives each of the five numbers a vCard phone kind from its label,
 * ContactToVCard writes each number in group itemN with its label and marks the main one PREF, and
 * private X-TELMIRA properties carry the memo, the journal flag and the markers. On import,
 * VCardToContact treats a card carrying the markers property as its own: row positions come back
 * from the groups and numbers are parsed as written. Other cards are sorted by kind and their
 * numbers split with the origin settings and code directory. ImportContactsFromBytes stores cards
 * in transactions of up to kCommitGroup.
 */
#include "contacts/contactexchange.h"

#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/splitnumber.h"
#include "frame/records.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>

namespace telmira::contacts {
namespace {

// The presence of this property is what marks a card as written by ContactToVCard; VCardToContact
// switches to own-card parsing on it.
const QString kMarkers = QStringLiteral("X-TELMIRA-MARKERS");
const QString kJournal = QStringLiteral("X-TELMIRA-JOURNAL");
const QString kMemo = QStringLiteral("X-TELMIRA-MEMO");
const QString kLabel = QStringLiteral("X-ABLABEL");
// Each import transaction stores at most this many cards before it commits.
constexpr int kCommitGroup = 500; // contacts stored per commit during an import

QString field(const Record& r, const char* name) {
    return r.value(QLatin1String(name)).toString();
}

// `n` is 1-based here: phoneField(2, "City") gives "Phone2City".
QString phoneField(int n, const char* part) {
    return QStringLiteral("Phone%1%2").arg(n).arg(QLatin1String(part));
}

// A plain case-sensitive substring test; every caller passes lowercased text.
bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
    for (const char16_t* w : words)
        if (text.contains(QString::fromUtf16(w)))
            return true;
    return false;
}

// The type comes from the leading magic bytes; any unrecognised data is labelled JPEG.
QString imageType(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("JPEG");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("PNG");
    if (bytes.startsWith("GIF"))
        return QStringLiteral("GIF");
    if (bytes.startsWith("BM"))
        return QStringLiteral("BMP");
    return QStringLiteral("JPEG");
}

// Only whole numbers 0..255 are kept: " 12 " gives 12, while "300" and "x" give 0.
int markerValue(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v >= 0 && v <= 255 ? v : 0;
}

// "+7(495)1234567", "+49 30123456", "(495)1234567" or "1234567": the parts exactly as written
// here. A country is always followed by the city in brackets or a blank, so "+33476629472" is a
// local part that holds its own "+" (a number whose country the directory did not know).
std::optional<SplitResult> parseOwnNumber(const QString& text) {
    // Group 1 holds the country digits after "+", group 2 the city inside brackets, group 3 a
    // single blank after the country, and group 4 the rest; every part but the rest is optional,
    // so trimmed text without a line break inside always matches.
    static const QRegularExpression form(QStringLiteral(R"(^(?:\+(\d+))?(?:\((\d+)\)|( ))?(.*)$)"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = form.match(trimmed);
    if (!m.hasMatch())
        return std::nullopt;
    SplitResult parts;
    parts.country = m.captured(1);
    parts.city = m.captured(2);
    parts.local = m.captured(4);
    // Without brackets or a blank only a country alone stands there (at most four digits, as
    // the field holds them).
    if (!parts.country.isEmpty() && parts.city.isEmpty() && m.captured(3).isEmpty() &&
        (!parts.local.isEmpty() || parts.country.size() > 4))
        return SplitResult{QString(), QString(), trimmed, QString()};
    return parts;
}

// The PREF mark of vCard 2.1 and 3.0, or PREF=1 of 4.0.
bool isPreferred(const VCardProperty& tel) {
    // Either PREF among the TYPE values or a PREF parameter equal to "1" counts.
    return tel.hasType(QStringLiteral("PREF")) || tel.param(QStringLiteral("PREF")) == u"1";
}

} // namespace

std::array<PhoneProperty, 5> PlaceNumbers(const std::array<QString, 5>& labels,
                                          const std::array<bool, 5>& present) {
    // Labels are lowercased once so the keyword tests ignore letter case.
    std::array<QString, 5> lower;
    for (int i = 0; i < 5; ++i)
        lower[i] = labels[i].toLower();
    // True when none of the five labels, present or not, contains the word.
    auto absent = [&](const char16_t* word) {
        const QString w = QString::fromUtf16(word);
        for (const QString& l : lower)
            if (l.contains(w))
                return false;
        return true;
    };
    // Counters of rows already given a home, work, mobile or other kind; each picks the next kind
    // in its chain.
    int h = 1, w = 1, m = 1, o = 1;
    std::array<PhoneProperty, 5> out;
    out.fill(PhoneProperty::None);
    const QString fax = QStringLiteral("факс");
    for (int i = 0; i < 5; ++i) {
        if (!present[i])
            continue;
        const QString& t = lower[i];
        bool other = false;
        // Home branch: the label says "дом", or no label anywhere says "дом" and this one names no
        // work, mobile or phone word. Five blank labels therefore give Home, Home2, HomeFax, then
        // Other and Assistant through the other branch, since h reaches 4 and 5.
        if (t.contains(u"дом") ||
            (absent(u"дом") && !containsAny(t, {u"раб", u"офи", u"моб", u"сот", u"тел"}))) {
            if (t.contains(fax))
                out[i] = PhoneProperty::HomeFax;
            else if (h == 1)
                out[i] = PhoneProperty::Home;
            else if (h == 2)
                out[i] = PhoneProperty::Home2;
            else if (h == 3)
                out[i] = PhoneProperty::HomeFax;
            else
                other = true;
            ++h;
        } else if (containsAny(t, {u"раб", u"офи"}) ||
                   ((absent(u"раб") || absent(u"офи")) &&
                    !containsAny(t, {u"моб", u"сот", u"факс", u"тел"}))) {
            if (t.contains(fax))
                out[i] = PhoneProperty::BusinessFax;
            else if (w <= 4)
                out[i] = std::array{PhoneProperty::Business, PhoneProperty::Business2,
                                    PhoneProperty::CompanyMain, PhoneProperty::BusinessFax}[w - 1];
            ++w;
        } else if (containsAny(t, {u"моб", u"сот"}) ||
                   ((absent(u"моб") || absent(u"сот")) && !containsAny(t, {u"факс", u"тел"}))) {
            // Mobile rows take Mobile, then Car, then Radio for the third and every later one.
            out[i] = m == 1   ? PhoneProperty::Mobile
                     : m == 2 ? PhoneProperty::Car
                              : PhoneProperty::Radio;
            ++m;
        } else {
            other = true;
        }
        if (other) {
            // Rows that fit no group, and fourth and later home rows, go through this chain:
            // Other, Assistant, Callback, OtherFax; a fax label skips straight to OtherFax.
            if (t.contains(fax))
                out[i] = PhoneProperty::OtherFax;
            else if (o <= 4)
                out[i] = std::array{PhoneProperty::Other, PhoneProperty::Assistant,
                                    PhoneProperty::Callback, PhoneProperty::OtherFax}[o - 1];
            ++o;
        }
    }
    return out;
}

// The TYPE values written for each kind, which PropertyOfTel maps back: CompanyMain is written as
// WORK plus X-COMPANY and returns as CompanyMain; Home2 and Business2 return as Home and Business.
// None gives no types.
QStringList VCardTypesOf(PhoneProperty property) {
    switch (property) {
    case PhoneProperty::Home:
    case PhoneProperty::Home2:
        return {QStringLiteral("HOME"), QStringLiteral("VOICE")};
    case PhoneProperty::HomeFax:
        return {QStringLiteral("HOME"), QStringLiteral("FAX")};
    case PhoneProperty::Business:
    case PhoneProperty::Business2:
        return {QStringLiteral("WORK"), QStringLiteral("VOICE")};
    case PhoneProperty::CompanyMain:
        return {QStringLiteral("WORK"), QStringLiteral("X-COMPANY")};
    case PhoneProperty::BusinessFax:
        return {QStringLiteral("WORK"), QStringLiteral("FAX")};
    case PhoneProperty::Mobile:
        return {QStringLiteral("CELL"), QStringLiteral("VOICE")};
    case PhoneProperty::Car:
        return {QStringLiteral("CAR"), QStringLiteral("VOICE")};
    case PhoneProperty::Radio:
        return {QStringLiteral("X-RADIO")};
    case PhoneProperty::Other:
        return {QStringLiteral("VOICE")};
    case PhoneProperty::Assistant:
        return {QStringLiteral("X-ASSISTANT")};
    case PhoneProperty::Callback:
        return {QStringLiteral("X-CALLBACK")};
    case PhoneProperty::OtherFax:
        return {QStringLiteral("FAX")};
    case PhoneProperty::TtyTdd:
        return {QStringLiteral("TEXTPHONE")};
    case PhoneProperty::None:
        break;
    }
    return {};
}

// The label a number gets on import when the card names none of its own; Other and None share
// "Телефон:".
QString ImportLabelOf(PhoneProperty property) {
    switch (property) {
    case PhoneProperty::Home:
    case PhoneProperty::Home2:
        return QStringLiteral("Домашний:");
    case PhoneProperty::HomeFax:
        return QStringLiteral("Дом. Факс:");
    case PhoneProperty::Business:
    case PhoneProperty::Business2:
        return QStringLiteral("Рабочий:");
    case PhoneProperty::CompanyMain:
        return QStringLiteral("Офис:");
    case PhoneProperty::BusinessFax:
        return QStringLiteral("Раб. Факс:");
    case PhoneProperty::Mobile:
        return QStringLiteral("Мобильный:");
    case PhoneProperty::Car:
        return QStringLiteral("Моб. авто:");
    case PhoneProperty::Radio:
        return QStringLiteral("Радиотелефон:");
    case PhoneProperty::Other:
    case PhoneProperty::None:
        return QStringLiteral("Телефон:");
    case PhoneProperty::Assistant:
        return QStringLiteral("Помощник:");
    case PhoneProperty::Callback:
        return QStringLiteral("Автоответчик:");
    case PhoneProperty::OtherFax:
        return QStringLiteral("Факс дополн.:");
    case PhoneProperty::TtyTdd:
        return QStringLiteral("Спец.телефон:");
    }
    return {};
}

PhoneProperty PropertyOfTel(const VCard& card, const VCardProperty& tel) {
    // Address books of one maker name the kind in the group's label: "_$!<Mobile>!$_".
    if (const VCardProperty* label = card.inGroup(tel, kLabel)) {
        // A label like "_$!<HomeFax>!$_" is upper-cased and stripped of its four-character ends on
        // each side, giving "HOMEFAX"; a kind not listed falls through to the TYPE checks below.
        const QString l = label->text().toUpper();
        if (l.startsWith(u"_$!<") && l.endsWith(u">!$_")) {
            const QString kind = l.mid(4, l.size() - 8);
            if (kind == u"MOBILE" || kind == u"IPHONE")
                return PhoneProperty::Mobile;
            if (kind == u"HOME")
                return PhoneProperty::Home;
            if (kind == u"WORK")
                return PhoneProperty::Business;
            if (kind == u"HOMEFAX")
                return PhoneProperty::HomeFax;
            if (kind == u"WORKFAX")
                return PhoneProperty::BusinessFax;
            if (kind == u"OTHERFAX")
                return PhoneProperty::OtherFax;
            if (kind == u"PAGER")
                return PhoneProperty::Radio;
            if (kind == u"ASSISTANT")
                return PhoneProperty::Assistant;
            if (kind == u"CALLBACK")
                return PhoneProperty::Callback;
            if (kind == u"CAR")
                return PhoneProperty::Car;
        }
    }
    auto has = [&](const char* type) { return tel.hasType(QLatin1String(type)); };
    const bool home = has("HOME");
    const bool work = has("WORK");
    // FAX is tested first so that "HOME,FAX" becomes HomeFax rather than Home, and X-COMPANY
    // before the plain WORK test so a company number keeps its kind after a round trip.
    if (has("FAX"))
        return home   ? PhoneProperty::HomeFax
               : work ? PhoneProperty::BusinessFax
                      : PhoneProperty::OtherFax;
    if (has("TEXTPHONE") || has("X-TTYTDD") || has("TTY"))
        return PhoneProperty::TtyTdd;
    if (has("CELL") || has("IPHONE") || has("MOBILE"))
        return PhoneProperty::Mobile;
    if (has("CAR"))
        return PhoneProperty::Car;
    if (has("X-RADIO") || has("PAGER"))
        return PhoneProperty::Radio;
    if (has("X-ASSISTANT") || has("ASSISTANT"))
        return PhoneProperty::Assistant;
    if (has("X-CALLBACK") || has("CALLBACK"))
        return PhoneProperty::Callback;
    if (has("X-COMPANY"))
        return PhoneProperty::CompanyMain;
    if (work)
        return PhoneProperty::Business;
    if (home)
        return PhoneProperty::Home;
    return PhoneProperty::Other;
}

// ("7", "495", "1234567") gives "+7(495)1234567", ("49", "", "30123456") gives "+49 30123456", and
// ("", "", "1234567") gives "1234567": the forms parseOwnNumber reads back into the same parts.
QString ExchangeNumberText(const QString& country, const QString& city, const QString& local) {
    QString text;
    if (!IsBlank(country))
        text += QLatin1Char('+') + country.trimmed();
    if (!IsBlank(city))
        text += QLatin1Char('(') + city.trimmed() + QLatin1Char(')');
    else if (!text.isEmpty() && !IsBlank(local))
        text += QLatin1Char(' '); // where the country ends: "+4930123456" would not say
    return text + local.trimmed();
}

VCard ContactToVCard(const Record& c) {
    VCard card;
    card.version = QStringLiteral("3.0");
    auto& props = card.properties;
    const QString family = field(c, "FamilyName").trimmed();
    const QString name = field(c, "Name").trimmed();
    const QString sur = field(c, "SurName").trimmed();
    const QString nick = field(c, "Nick").trimmed();
    QStringList full;
    for (const QString& part : {family, name, sur})
        if (!part.isEmpty())
            full << part;
    props.push_back(VCardProperty::Text(QStringLiteral("FN"),
                                        full.isEmpty() ? nick : full.join(QLatin1Char(' '))));
    props.push_back(
        VCardProperty::Structured(QStringLiteral("N"), {family, name, sur, QString(), QString()}));
    if (!nick.isEmpty())
        props.push_back(VCardProperty::Text(QStringLiteral("NICKNAME"), nick));

    // Numbers: placed by their labels; each in group itemN (N its row) with its label.
    std::array<QString, 5> labels;
    std::array<QString, 5> texts;
    std::array<bool, 5> present{};
    for (int n = 1; n <= 5; ++n) {
        labels[n - 1] = c.value(phoneField(n, "Label")).toString();
        texts[n - 1] = ExchangeNumberText(c.value(phoneField(n, "Country")).toString(),
                                          c.value(phoneField(n, "City")).toString(),
                                          c.value(QStringLiteral("Phone%1").arg(n)).toString());
        // A row whose combined text is blank gets no kind, so neither its number nor its label is
        // written.
        present[n - 1] = !IsBlank(texts[n - 1]);
    }
    const std::array<PhoneProperty, 5> places = PlaceNumbers(labels, present);
    // An empty MainPhone means Phone1; a value naming no row leaves mainRow 0, so no number is
    // marked PREF.
    QString mainField = field(c, "MainPhone").trimmed();
    if (mainField.isEmpty())
        mainField = QStringLiteral("Phone1");
    int mainRow = 0;
    for (int n = 1; n <= 5; ++n)
        if (mainField.compare(QStringLiteral("Phone%1").arg(n), Qt::CaseInsensitive) == 0)
            mainRow = n;
    const QString mainText = mainRow > 0 ? texts[mainRow - 1] : QString();
    bool mainWritten = false;
    for (int n = 1; n <= 5; ++n) {
        if (places[n - 1] == PhoneProperty::None)
            continue;
        QStringList types = VCardTypesOf(places[n - 1]);
        // PREF goes to the first written row whose text equals the main row's text, so an earlier
        // row holding the same number takes the mark.
        if (!mainWritten && !IsBlank(mainText) && texts[n - 1] == mainText) {
            types << QStringLiteral("PREF");
            mainWritten = true;
        }
        VCardProperty tel = VCardProperty::Text(QStringLiteral("TEL"), texts[n - 1], types);
        // The group name itemN records the row; VCardToContact reads N back for its own cards to
        // put the number in the same row.
        tel.group = QStringLiteral("item%1").arg(n);
        props.push_back(tel);
        if (!IsBlank(labels[n - 1])) {
            VCardProperty label = VCardProperty::Text(QStringLiteral("X-ABLabel"), labels[n - 1]);
            label.group = tel.group;
            props.push_back(label);
        }
    }
    // When the main number's row got no kind it is still written once, ungrouped and marked PREF
    // only; import drops such an entry but keeps its text as the preferred number and restores it
    // into a free row.
    if (!mainWritten && !IsBlank(mainText))
        props.push_back(
            VCardProperty::Text(QStringLiteral("TEL"), mainText, {QStringLiteral("PREF")}));

    const QString address = field(c, "Address");
    if (!IsBlank(address))
        props.push_back(VCardProperty::Structured(
            QStringLiteral("ADR"),
            {QString(), QString(), address, QString(), QString(), QString(), QString()},
            {QStringLiteral("HOME")}));
    const QString memo = field(c, "Memo");
    if (!IsBlank(memo)) {
        // The note is written twice: NOTE for other programs, and the private memo, which import
        // prefers.
        props.push_back(VCardProperty::Text(QStringLiteral("NOTE"), memo));
        props.push_back(VCardProperty::Text(kMemo, memo));
    }
    const QByteArray photo = c.value(QStringLiteral("Photo")).toByteArray();
    if (!photo.isEmpty())
        props.push_back(VCardProperty::Binary(QStringLiteral("PHOTO"), photo, imageType(photo)));
    props.push_back(VCardProperty::Text(kJournal, c.value(QStringLiteral("ImportToPhone")).toBool()
                                                      ? QStringLiteral("TRUE")
                                                      : QStringLiteral("FALSE")));
    // For example "PrimaryMarker=3; SecondMarker=0"; import reads each value back by its key.
    props.push_back(
        VCardProperty::Text(kMarkers, QStringLiteral("PrimaryMarker=%1; SecondMarker=%2")
                                          .arg(c.value(QStringLiteral("PrimaryMarker")).toInt())
                                          .arg(c.value(QStringLiteral("SecondMarker")).toInt())));
    return card;
}

CardImport VCardToContact(const VCard& card, const OriginSettings& origin,
                          const TCodeDirectory& directory) {
    CardImport out;
    Record& r = out.values;
    // A card carrying the markers property was written by ContactToVCard: its groups give row
    // numbers and its numbers are parsed literally.
    const bool own = card.first(kMarkers) != nullptr;

    // Names: N, else FN, else the organisation.
    QString family, name, sur;
    if (const VCardProperty* n = card.first(QStringLiteral("N"))) {
        const QStringList parts = n->components();
        family = parts.value(0).trimmed();
        name = parts.value(1).trimmed();
        sur = parts.value(2).trimmed();
    }
    QString nick;
    if (const VCardProperty* p = card.first(QStringLiteral("NICKNAME")))
        nick = p->listItems().value(0).trimmed();
    // Only when all four names are blank: FN goes into Name with blanks simplified, else the first
    // ORG component.
    if (family.isEmpty() && name.isEmpty() && sur.isEmpty() && nick.isEmpty()) {
        if (const VCardProperty* fn = card.first(QStringLiteral("FN")))
            name = fn->text().simplified();
        if (name.isEmpty())
            if (const VCardProperty* org = card.first(QStringLiteral("ORG")))
                name = org->components().value(0).simplified();
    }
    r[QStringLiteral("FamilyName")] = family;
    r[QStringLiteral("Name")] = name;
    r[QStringLiteral("SurName")] = sur;
    r[QStringLiteral("Nick")] = nick;

    // Address: the home address, else the first one.
    const VCardProperty* adr = nullptr;
    // The first ADR is taken, and is replaced only once, by the first one typed HOME.
    for (const VCardProperty* a : card.all(QStringLiteral("ADR")))
        if (!adr || (a->hasType(QStringLiteral("HOME")) && !adr->hasType(QStringLiteral("HOME"))))
            adr = a;
    if (adr) {
        QStringList parts;
        for (const QString& part : adr->components())
            if (!IsBlank(part))
                parts << part.trimmed();
        // Non-blank components are trimmed and joined by ", ", so an address exported here, held
        // in one component, comes back as its trimmed text.
        r[QStringLiteral("Address")] = parts.join(QStringLiteral(", "));
    }

    // Note: the memo written here, else the card's note.
    // Its lines end in "\n", as the card's note field writes them (2.1 files carry CR LF).
    auto memoText = [](QString text) {
        // "a\r\nb\rc" becomes "a\nb\nc", then blanks are trimmed at both ends.
        return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'))
            .trimmed();
    };
    if (const VCardProperty* memo = card.first(kMemo))
        r[QStringLiteral("Memo")] = memoText(memo->text());
    else if (const VCardProperty* note = card.first(QStringLiteral("NOTE")))
        r[QStringLiteral("Memo")] = memoText(note->text());

    const VCardProperty* journal = card.first(kJournal);
    r[QStringLiteral("ImportToPhone")] =
        journal ? parseBool(journal->text().trimmed()).value_or(false) : false;
    const QString markers = card.first(kMarkers) ? card.first(kMarkers)->text() : QString();
    // Without a markers property the text is empty and "0" is the fallback text for each value;
    // markerValue then limits it to 0..255.
    r[QStringLiteral("PrimaryMarker")] =
        markerValue(FieldOf(markers, QStringLiteral("PrimaryMarker"), QStringLiteral("0")));
    r[QStringLiteral("SecondMarker")] =
        markerValue(FieldOf(markers, QStringLiteral("SecondMarker"), QStringLiteral("0")));

    // Numbers.
    struct Number {
        PhoneProperty property;
        QString label;
        QString text;
        bool preferred;
        int row; // the row of a card written here, 0 when unknown
    };
    std::vector<Number> numbers;
    QString preferred;
    for (const VCardProperty& p : card.properties) {
        if (p.name != u"TEL" && p.name != u"X-MS-TEL")
            continue;
        QString text = NumberFilter(p.text().trimmed());
        // Text with no digit left after filtering counts as empty.
        if (!std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
            text.clear(); // "+" or "-" alone
        // The preferred text is taken before empty numbers are skipped, but an empty one leaves it
        // empty, so a later PREF number can still set it; it holds the filtered form.
        if (isPreferred(p) && preferred.isEmpty())
            preferred = text;
        if (text.isEmpty())
            continue;
        // The number keeps the card's raw trimmed text; it is filtered again only when split or
        // compared.
        Number number{PropertyOfTel(card, p), QString(), p.text().trimmed(), isPreferred(p), 0};
        number.label = ImportLabelOf(number.property);
        if (const VCardProperty* label = card.inGroup(p, kLabel)) {
            const QString l = label->text().trimmed();
            // A custom label replaces the kind's default label; an "_$!<...>!$_" label only chose
            // the kind.
            if (!(l.startsWith(u"_$!<") && l.endsWith(u">!$_")))
                number.label = l;
        }
        if (own && p.group.startsWith(QLatin1String("item"), Qt::CaseInsensitive))
            number.row = p.group.mid(4).toInt();
        numbers.push_back(number);
    }
    // A number written a second time only to carry the main mark is not a number of its own.
    if (own)
        std::erase_if(numbers, [&](const Number& n) { return n.row == 0 && n.preferred; });
    if (!own)
        std::stable_sort(numbers.begin(), numbers.end(), [](const Number& a, const Number& b) {
            // Cards from elsewhere fill rows in PhoneProperty order, with Home2 and Business2
            // ranked as Home and Business; the stable sort keeps file order among equal kinds.
            auto rank = [](PhoneProperty p) {
                return p == PhoneProperty::Home2       ? int(PhoneProperty::Home)
                       : p == PhoneProperty::Business2 ? int(PhoneProperty::Business)
                                                       : int(p);
            };
            return rank(a.property) < rank(b.property);
        });

    // Own cards are parsed as written, falling back to SplitNumber when parsing fails; others
    // always go through SplitNumber on the filtered text.
    auto split = [&](const QString& text) {
        if (own)
            if (std::optional<SplitResult> parts = parseOwnNumber(text))
                return *parts;
        return SplitNumber(NumberFilter(text), true, origin, directory);
    };
    std::array<bool, 5> used{};
    QString mainPhone;
    int k = 0;
    auto place = [&](int row, const QString& label, const QString& text) {
        const SplitResult parts = split(text);
        r[phoneField(row, "Country")] = parts.country;
        r[phoneField(row, "City")] = parts.city;
        r[QStringLiteral("Phone%1").arg(row)] = parts.local;
        r[phoneField(row, "Label")] = label;
        used[row - 1] = true;
    };
    for (const Number& number : numbers) {
        int row = 0;
        // An own row is kept when still free; otherwise the next free row is taken, and since k
        // only moves forward each row is looked at once.
        if (number.row >= 1 && number.row <= 5 && !used[number.row - 1]) {
            row = number.row;
        } else {
            while (k < 5 && used[k])
                ++k;
            if (k >= 5) {
                // Numbers beyond five are counted for the warning and not stored.
                ++out.numbersLeft;
                continue;
            }
            row = k + 1;
        }
        place(row, number.label, number.text);
        // The main number is the first placed one whose filtered text equals the preferred text.
        if (mainPhone.isEmpty() && !preferred.isEmpty() && NumberFilter(number.text) == preferred)
            mainPhone = QStringLiteral("Phone%1").arg(row);
    }
    if (mainPhone.isEmpty()) {
        int firstUsed = 0;
        for (int i = 0; i < 5 && !firstUsed; ++i)
            if (used[i])
                firstUsed = i + 1;
        int freeRow = 0;
        for (int i = 0; i < 5 && !freeRow; ++i)
            if (!used[i])
                freeRow = i + 1;
        // A preferred number that matched no placed number (such as the duplicate dropped above)
        // goes into the first free row labelled "Телефон:".
        if (!preferred.isEmpty() && freeRow) {
            place(freeRow, ImportLabelOf(PhoneProperty::Other), preferred);
            mainPhone = QStringLiteral("Phone%1").arg(freeRow);
        } else if (firstUsed) {
            // No main number named: the first number is the main one (never an empty row).
            mainPhone = QStringLiteral("Phone%1").arg(firstUsed);
        } else {
            // A card with no numbers still names Phone1 as main, with only its label set.
            r[phoneField(1, "Label")] = ImportLabelOf(PhoneProperty::Other);
            mainPhone = QStringLiteral("Phone1");
        }
    }
    r[QStringLiteral("MainPhone")] = mainPhone;

    // A contact needs a name: the first number stands in, as for a record from the phone.
    if (IsBlank(family) && IsBlank(name) && IsBlank(sur) && IsBlank(nick)) {
        const int row = mainPhone.mid(5).toInt();
        r[QStringLiteral("Name")] =
            QStringLiteral("Абонент") + r.value(QStringLiteral("Phone%1").arg(row)).toString();
    }

    // Photo: the first one that reads as a picture.
    for (const VCardProperty* photo : card.all(QStringLiteral("PHOTO"))) {
        if (photo->binary.isEmpty()) {
            // An empty photo is passed over; it flags a skip only when its data could not be
            // decoded.
            out.photoSkipped = out.photoSkipped || photo->binaryBroken;
            continue;
        }
        QImage image;
        if (image.loadFromData(photo->binary)) {
            r[QStringLiteral("Photo")] = photo->binary;
            // A later readable photo clears a skip flagged by an earlier broken one.
            out.photoSkipped = false;
            break;
        }
        out.photoSkipped = true;
    }
    return out;
}

QList<qint64> ExportSelection(TDataModule1& data, bool onlyMarked, QString* error) {
    const LiveResult result = data.ExportNotebookQuery(onlyMarked);
    if (error)
        *error = result.Error().message;
    return QList<qint64>(result.Keys().begin(), result.Keys().end());
}

ExchangeResult ExportContactsToFile(TDataModule1& data, const QList<qint64>& ids,
                                    const QString& path, const ExchangeProgress& progress) {
    ExchangeResult result;
    result.total = int(ids.size());
    // QSaveFile writes to a temporary file and replaces `path` only on commit; cancelWriting
    // discards it, so a failed export leaves an existing file unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = QStringLiteral("Невозможно создать файл ") + path + QStringLiteral(": ") +
                       file.errorString();
        return result;
    }
    for (qint64 id : ids) {
        DbError dbError;
        const std::optional<Record> contact = data.Read(Table::NoteBook, id, &dbError);
        // A read error aborts and discards the file; an id with no row is skipped without counting
        // it as done.
        if (dbError) {
            result.error = dbError.message;
            file.cancelWriting();
            return result;
        }
        if (contact) {
            const QByteArray bytes = WriteVCard(ContactToVCard(*contact));
            // A short write ends the loop; commit below then reports the failure.
            if (file.write(bytes) != bytes.size())
                break;
            ++result.done;
        }
        // Progress is called after each id, skipped ones included; cancelling still commits the
        // contacts written so far.
        if (progress && !progress(result.done, result.total)) {
            result.cancelled = true;
            break;
        }
    }
    if (!file.commit())
        result.error = QStringLiteral("Ошибка записи файла ") + path + QStringLiteral(": ") +
                       file.errorString();
    return result;
}

ExchangeResult ImportContactsFromFile(TDataModule1& data, const QString& path,
                                      const OriginSettings& origin, const TCodeDirectory& directory,
                                      const ExchangeProgress& progress) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ExchangeResult result;
        result.error = QStringLiteral("Невозможно открыть файл ") + path + QStringLiteral(": ") +
                       file.errorString();
        return result;
    }
    // The whole file is read into memory and parsed from bytes.
    return ImportContactsFromBytes(data, file.readAll(), origin, directory, progress);
}

ExchangeResult ImportContactsFromBytes(TDataModule1& data, const QByteArray& bytes,
                                       const OriginSettings& origin,
                                       const TCodeDirectory& directory,
                                       const ExchangeProgress& progress) {
    ExchangeResult result;
    VCardReadResult read = ReadVCards(bytes);
    result.warnings = read.warnings;
    result.total = int(read.cards.size());
    if (read.cards.empty()) {
        // A file without cards is an error; the reader's warnings are still returned.
        result.error = QStringLiteral("В файле нет ни одной карточки vCard");
        return result;
    }
    std::size_t next = 0;
    while (next < read.cards.size() && !result.cancelled) {
        int stored = 0;
        const DbError error = data.RunInTransaction([&]() -> DbError {
            // Each transaction stores up to kCommitGroup cards from `next`; `stored` counts the
            // inserts in this group and is added to done only after the transaction succeeds.
            for (std::size_t i = next; i < read.cards.size() && stored < kCommitGroup; ++i) {
                const CardImport card = VCardToContact(read.cards[i], origin, directory);
                if (card.numbersLeft > 0)
                    result.warnings.append(QStringLiteral("Карточка %1: номеров больше пяти, "
                                                          "лишние не приняты (%2)")
                                               .arg(i + 1)
                                               .arg(card.numbersLeft));
                if (card.photoSkipped)
                    result.warnings.append(
                        QStringLiteral("Карточка %1: фотография не читается и не принята")
                            .arg(i + 1));
                // A failed insert ends the group with its error; the outer loop then stops without
                // adding this group to done.
                if (DbError e = data.Insert(Table::NoteBook, card.values))
                    return e;
                ++stored;
                // Cancelling ends the group normally, so the cards stored so far are committed,
                // and the outer loop stops on the flag.
                if (progress && !progress(result.done + stored, result.total)) {
                    result.cancelled = true;
                    break;
                }
            }
            return {};
        });
        if (error) {
            result.error = error.message;
            break;
        }
        result.done += stored;
        // Every card read either was stored or ended the import, so `stored` is also the number of
        // cards consumed.
        next += std::size_t(stored);
    }
    return result;
}

} // namespace telmira::contacts
