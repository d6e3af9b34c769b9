/*
 * Reads vCard files in any common byte encoding into VCard values and writes them back as vCard
 * 3.0. ReadVCards strips a UTF-8 byte-order mark or converts UTF-16 to UTF-8, then physicalLines
 * and logicalLines rebuild whole properties (folds, quoted-printable soft breaks, 2.1 base64
 * blocks), and splitLine cuts each into a RawProperty. A first pass groups properties into cards
 * by BEGIN/END depth and decodes base64 and quoted-printable bytes; one fallback code page is then
 * chosen for the whole file from all unlabelled non-UTF-8 text, and a second pass turns every text
 * value into a QString. WriteVCard rebuilds each header and folds every line at 75 bytes with CR
 * LF.
 */
#include "contacts/vcard.h"

#include "base/cp1251.h"
#include "contacts/vcardcodepages.h"

#include <QStringDecoder>

#include <array>
#include <optional>

namespace telmira::contacts {
namespace {

// ---- bytes and code pages ------------------------------------------------------------------

bool isValidUtf8(const QByteArray& bytes) {
    // Walks the bytes one sequence at a time, checking each lead byte's form and that the bytes
    // after it are continuation bytes (10xxxxxx).
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4; a stray
        // continuation byte or 0xF8 and above gives 0. Example: 0xD0 >> 5 is 6, so 2 bytes.
        int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the data fails, as do 0xC0 and 0xC1, which could only
        // spell ASCII in two bytes, and leads above 0xF4, which go past U+10FFFF.
        if (len == 0 || i + len > n || b == 0xC0 || b == 0xC1 || b > 0xF4)
            return false;
        for (int k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

enum class CodePage { Utf8, Windows1251, Windows1252, Windows1250, Koi8R, Latin1, Other };

// ASCII bytes pass through; each upper-half byte b is looked up at table[b - 0x80], so 0xC0 reads
// table[0x40]. One QChar per byte, so the reserve is exact.
QString decodeTable(const QByteArray& bytes, const std::array<char16_t, 128>& table) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += b < 0x80 ? QChar(b) : QChar(table[b - 0x80]);
    }
    return out;
}

QString decodeCodePage(const QByteArray& bytes, CodePage page) {
    switch (page) {
    case CodePage::Utf8:
        return QString::fromUtf8(bytes);
    case CodePage::Windows1251:
        // Windows-1251 goes through cp1251ToUtf8, whose UTF-8 result fromStdString then reads.
        return QString::fromStdString(cp1251ToUtf8(std::string_view(bytes.data(), bytes.size())));
    case CodePage::Windows1252:
        return decodeTable(bytes, vcardtables::kWindows1252);
    case CodePage::Windows1250:
        return decodeTable(bytes, vcardtables::kWindows1250);
    case CodePage::Koi8R:
        return decodeTable(bytes, vcardtables::kKoi8R);
    case CodePage::Latin1:
        return QString::fromLatin1(bytes);
    case CodePage::Other:
        break;
    }
    // Other falls back to Latin-1, which maps every byte, so decoding never fails.
    return QString::fromLatin1(bytes);
}

// Labels are compared trimmed, upper-cased and without hyphens or underscores, so "utf-8", "UTF_8"
// and " Utf8 " all match UTF8. An unknown label gives nullopt, which ReadVCards treats like no
// label.
std::optional<CodePage> codePageNamed(QString name) {
    name = name.trimmed().toUpper();
    name.remove(QLatin1Char('-'));
    name.remove(QLatin1Char('_'));
    if (name == u"UTF8" || name == u"USASCII" || name == u"ASCII")
        return CodePage::Utf8; // ASCII is a subset; a wrong label still reads
    if (name == u"WINDOWS1251" || name == u"CP1251")
        return CodePage::Windows1251;
    if (name == u"WINDOWS1252" || name == u"CP1252")
        return CodePage::Windows1252;
    if (name == u"WINDOWS1250" || name == u"CP1250")
        return CodePage::Windows1250;
    if (name == u"KOI8R")
        return CodePage::Koi8R;
    if (name == u"ISO88591" || name == u"LATIN1")
        return CodePage::Latin1;
    return std::nullopt;
}

bool isCyrillic(QChar c) {
    return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF;
}

// How unlikely a decoding looks: letters of two scripts inside one word, a capital after a small
// letter inside a word (KOI8-R read as Windows-1251 gives "бМЮРНКХИ"), symbols from the upper
// half of a code page, and unassigned bytes.
int implausibility(const QString& text) {
    // Lower is more plausible; the caller only compares scores of the same bytes read through
    // different pages. Example from the comment above: in "бМЮРНКХИ" only б→М is a capital after a
    // small letter, adding 2; the rest are capitals after capitals, giving 2 in all.
    int score = 0;
    // A default QChar is not a letter, so the first character is scored only as a replacement
    // character or symbol.
    QChar previous;
    for (QChar c : text) {
        // U+FFFD, the replacement character, weighs most.
        if (c.unicode() == 0xFFFD) {
            score += 20;
        } else if (c.isLetter() && previous.isLetter()) {
            if (isCyrillic(c) != isCyrillic(previous))
                score += 3;
            if (c.isUpper() && previous.isLower())
                score += 2;
        } else if (c.unicode() >= 0x80 && !c.isLetter() && !c.isSpace()) {
            score += 1;
        }
        previous = c;
    }
    return score;
}

// The code page of the file's 8-bit text without a CHARSET.
CodePage chooseEightBitPage(const QByteArray& sample) {
    // Windows-1251 is the starting choice and the others replace it only with a strictly lower
    // score, so a tie keeps Windows-1251.
    CodePage best = CodePage::Windows1251;
    int bestScore = implausibility(decodeCodePage(sample, best));
    for (CodePage page : {CodePage::Windows1252, CodePage::Windows1250, CodePage::Koi8R}) {
        const int score = implausibility(decodeCodePage(sample, page));
        if (score < bestScore) {
            best = page;
            bestScore = score;
        }
    }
    return best;
}

// UTF-16 (with or without a byte-order mark) to UTF-8; nullopt when the bytes are not UTF-16.
std::optional<QByteArray> fromUtf16(const QByteArray& bytes) {
    // Detection reads up to bytes[3], so shorter input is never taken as UTF-16.
    if (bytes.size() < 4)
        return std::nullopt;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    bool little = false;
    qsizetype start = 0;
    if (b0 == 0xFF && b1 == 0xFE) {
        little = true;
        start = 2;
    } else if (b0 == 0xFE && b1 == 0xFF) {
        start = 2;
    } else if (b0 != 0 && b1 == 0 && bytes[3] == 0) {
        little = true;
    } else if (b0 == 0 && b1 != 0 && bytes[2] == 0) {
        little = false;
    } else {
        return std::nullopt;
    }
    // An odd trailing byte is dropped by the division: 9 bytes after a 2-byte mark give 3 units.
    const qsizetype units = (bytes.size() - start) / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i) {
        const auto lo = static_cast<unsigned char>(bytes[start + 2 * i + (little ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[start + 2 * i + (little ? 1 : 0)]);
        // Surrogates are copied as single units; toUtf8 below joins each pair into one character.
        text[i] = QChar(char16_t(lo | (hi << 8)));
    }
    return text.toUtf8();
}

// ---- lines ---------------------------------------------------------------------------------

// The physical lines: CR LF, LF and CR CR LF end a line; a CR alone ends one only in a file that
// has no LF (elsewhere it stays inside the value, as some writers put it there).
std::vector<QByteArray> physicalLines(const QByteArray& bytes) {
    std::vector<QByteArray> lines;
    // A file with no LF at all splits on CR alone.
    const bool crOnly = !bytes.contains('\n');
    const char breakChar = crOnly ? '\r' : '\n';
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf(breakChar, start);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        qsizetype stop = end;
        // Every CR right before an LF is cut, which covers both CR LF and CR CR LF.
        if (!crOnly)
            while (stop > start && bytes[stop - 1] == '\r')
                --stop;
        // A final break leaves an empty last piece, which is dropped; empty lines between breaks
        // stay, since a blank line ends a 2.1 base64 block. Example: "A\r\nB\r\n" gives "A" and
        // "B"; empty input gives no lines.
        if (!(last && stop == start))
            lines.push_back(bytes.mid(start, stop - start));
        if (last)
            break;
        start = end + 1;
    }
    return lines;
}

// The position of the colon that ends the name and parameters (outside double quotes); -1 when
// the line has none.
qsizetype headerEnd(const QByteArray& line) {
    // Each double quote toggles the state, so a colon inside a quoted parameter value does not end
    // the header.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    return -1;
}

bool headerHas(const QByteArray& line, const char* word) {
    const qsizetype colon = headerEnd(line);
    if (colon < 0)
        return false;
    // Matches anywhere in the upper-cased header, so both ";ENCODING=QUOTED-PRINTABLE" and a bare
    // ";QUOTED-PRINTABLE" count.
    return line.left(colon).toUpper().contains(word);
}

bool isQuotedPrintable(const QByteArray& line) {
    return headerHas(line, "QUOTED-PRINTABLE");
}

bool isBase64Header(const QByteArray& line) {
    const qsizetype colon = headerEnd(line);
    if (colon < 0)
        return false;
    const QByteArray header = line.left(colon).toUpper();
    // ENCODING=B counts only when followed by ';' or the end of the header, so another value
    // merely starting with B is not taken for the 3.0 short form.
    return header.contains("BASE64") || header.contains("ENCODING=B;") ||
           header.endsWith("ENCODING=B");
}

bool isBase64Data(const QByteArray& line) {
    // True for a line of only base64 characters and blanks with at least one character, so an
    // empty line returns false and ends a base64 block.
    bool any = false;
    for (char c : line) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/' || c == '=')
            any = true;
        else if (c != ' ' && c != '\t')
            return false;
    }
    return any;
}

// Logical lines: folds joined (the line break and one blank or tab removed), quoted-printable
// soft breaks joined whatever the next line starts with, 2.1 base64 blocks gathered up to the
// blank line that ends them.
std::vector<QByteArray> logicalLines(const std::vector<QByteArray>& lines) {
    std::vector<QByteArray> out;
    QByteArray current;
    bool have = false;
    bool qp = false;
    bool base64 = false;
    // Hands on the line being built, if any, and starts afresh.
    auto finish = [&] {
        if (have)
            out.push_back(current);
        current.clear();
        have = false;
    };
    for (const QByteArray& line : lines) {
        // A quoted-printable line ending in '=' continues on the next line whatever it starts
        // with; the '=' is removed. Because this check comes before folding, a leading blank of
        // the next line is kept as data. Example: ":Hel=" then "lo" gives ":Hello".
        if (have && qp && current.endsWith('=')) {
            current.chop(1);
            current += line;
            continue;
        }
        if (have && !line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            current += line.mid(1);
            // The header may itself have been folded before its colon, so the encoding flags are
            // recomputed once the colon has arrived.
            if (headerEnd(current) >= 0) {
                qp = isQuotedPrintable(current);
                base64 = isBase64Header(current);
            }
            continue;
        }
        // 2.1 base64 data lines need no leading blank; they join while they look like base64, and
        // a property line fails the test by its colon.
        if (have && base64 && isBase64Data(line)) {
            current += line;
            continue;
        }
        finish();
        // Blank or white-space-only lines end the current line and are dropped.
        if (line.trimmed().isEmpty())
            continue;
        current = line;
        have = true;
        qp = isQuotedPrintable(current);
        base64 = isBase64Header(current);
    }
    finish();
    return out;
}

// ---- values --------------------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=XX" with two hex digits becomes one byte, so "=D0=9F" gives D0 9F; an '=' without two hex
// digits after it is copied as it is.
QByteArray decodeQuotedPrintable(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '=' && i + 2 < in.size()) {
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        // Only an '=' that is the very last byte is dropped.
        if (c == '=' && i + 1 == in.size())
            break; // a soft break left at the end
        out += c;
    }
    return out;
}

// Accepts the URL-safe alphabet too: '-' as 62 and '_' as 63.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

// Strict base64 (white space skipped, padding optional); nullopt for anything else.
std::optional<QByteArray> decodeBase64(const QByteArray& in) {
    // Each character adds 6 bits; every four give 24 bits, written as three bytes. After any '=' a
    // data character makes the whole input invalid.
    QByteArray out;
    out.reserve(in.size() * 3 / 4);
    quint32 bits = 0;
    int count = 0;
    bool padding = false;
    for (char c : in) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = base64Value(c);
        if (v < 0 || padding)
            return std::nullopt;
        bits = (bits << 6) | quint32(v);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // One leftover character is only 6 bits, too few for a byte. Two give 12 bits and one byte
    // (bits >> 4); three give 18 bits and two bytes. Example: "QQ" gives Q=16, bits=16<<6|16=1040,
    // 1040>>4=65, 'A'.
    if (count == 1)
        return std::nullopt;
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

// One logical line split into group, name, parameters and the value's bytes.
struct RawProperty {
    // value holds the raw bytes after the colon until the passes in ReadVCards decode them;
    // charset is the label as written.
    VCardProperty property;
    QByteArray value;
    bool quotedPrintable = false;
    bool base64 = false;
    QString charset;
};

// Parameters without '=' that are one of these words count as ENCODING; any other bare word counts
// as a TYPE, as in 2.1's "TEL;CELL;HOME".
const QStringList& bareEncodings() {
    static const QStringList list = {QStringLiteral("QUOTED-PRINTABLE"), QStringLiteral("BASE64"),
                                     QStringLiteral("B"), QStringLiteral("8BIT"),
                                     QStringLiteral("7BIT")};
    return list;
}

// Separators inside double quotes do not split, and the quotes stay in the parts for unquote to
// remove; n separators give n + 1 parts, so empty text gives one empty part.
QList<QByteArray> splitOutsideQuotes(const QByteArray& text, char separator) {
    QList<QByteArray> parts;
    QByteArray part;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts.append(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.append(part);
    return parts;
}

// Removes one pair of surrounding quotes, only when both ends have one.
QString unquote(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

std::optional<RawProperty> splitLine(const QByteArray& line) {
    const qsizetype colon = headerEnd(line);
    // No colon, or a colon first with no name before it, is not a property; the line is skipped.
    if (colon <= 0)
        return std::nullopt;
    RawProperty raw;
    const QList<QByteArray> header = splitOutsideQuotes(line.left(colon), ';');
    QString fullName = QString::fromUtf8(header.front()).trimmed();
    // The text before the first dot is the group: "item1.TEL" gives group "item1" (case kept) and
    // name "TEL" (upper-cased below).
    const qsizetype dot = fullName.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        raw.property.group = fullName.left(dot);
        fullName = fullName.mid(dot + 1);
    }
    if (fullName.isEmpty())
        return std::nullopt;
    raw.property.name = fullName.toUpper();
    for (qsizetype i = 1; i < header.size(); ++i) {
        const QString param = QString::fromUtf8(header[i]).trimmed();
        if (param.isEmpty())
            continue;
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        QString name = eq < 0 ? QString() : param.left(eq).trimmed().toUpper();
        QString value = eq < 0 ? param : param.mid(eq + 1);
        if (eq < 0) {
            name = bareEncodings().contains(value.toUpper()) ? QStringLiteral("ENCODING")
                                                             : QStringLiteral("TYPE");
        }
        if (name == u"TYPE") {
            // TYPE values are split on commas, upper-cased and kept once each, so
            // "TYPE=home,HOME;TYPE=work" gives HOME and WORK; they go to types, not to params.
            for (const QByteArray& t : splitOutsideQuotes(value.toUtf8(), ',')) {
                const QString type = unquote(QString::fromUtf8(t)).toUpper();
                if (!type.isEmpty() && !raw.property.types.contains(type))
                    raw.property.types.append(type);
            }
            continue;
        }
        value = unquote(value);
        if (name == u"ENCODING") {
            const QString e = value.toUpper();
            // The last ENCODING wins, and any other value such as 8BIT clears both flags.
            raw.quotedPrintable = e == u"QUOTED-PRINTABLE";
            raw.base64 = e == u"BASE64" || e == u"B";
        } else if (name == u"CHARSET") {
            raw.charset = value;
        }
        // Names are stored upper-cased and values unquoted but in their own case; ENCODING and
        // CHARSET are kept here too, and WriteVCard leaves them out.
        raw.property.params.append({name, value});
    }
    // The value is kept untrimmed, as trailing blanks can be part of a text value.
    raw.value = line.mid(colon + 1);
    return raw;
}

bool isDataUri(const QByteArray& value) {
    return value.size() > 5 && value.left(5).toLower() == "data:";
}

// Without a base64 header the value must be a data URI with ";base64" before its comma; an image
// media type adds its subtype as a TYPE, so "data:image/png;base64,..." adds PNG. Any failure,
// including an empty result, marks the property broken and adds a warning.
void decodeBinary(RawProperty& raw, QStringList& warnings, int cardNumber) {
    QByteArray data = raw.value;
    if (!raw.base64) {
        // data:[type][;base64],bytes
        const qsizetype comma = data.indexOf(',');
        if (comma < 0 || !data.left(comma).toLower().contains(";base64")) {
            raw.property.binaryBroken = true;
        } else {
            data = data.mid(comma + 1);
            const QByteArray type = raw.value.mid(5, raw.value.indexOf(';') - 5).toLower();
            if (type.startsWith("image/"))
                raw.property.types.append(QString::fromLatin1(type.mid(6)).toUpper());
        }
    }
    if (!raw.property.binaryBroken) {
        if (std::optional<QByteArray> bytes = decodeBase64(data); bytes && !bytes->isEmpty())
            raw.property.binary = *bytes;
        else
            raw.property.binaryBroken = true;
    }
    if (raw.property.binaryBroken)
        warnings.append(QStringLiteral("Карточка %1: данные %2 повреждены и пропущены")
                            .arg(cardNumber)
                            .arg(raw.property.name));
}

struct RawCard {
    QString version;
    std::vector<RawProperty> properties;
};

// "\n" and "\N" become a line break; "\,", "\;", "\\" and "\:" become the character; any other
// pair and a trailing backslash stay as written. Text without a backslash returns at once.
QString unescape(const QString& text) {
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text[i + 1];
            if (n == QLatin1Char('n') || n == QLatin1Char('N')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (n == QLatin1Char(',') || n == QLatin1Char(';') || n == QLatin1Char('\\') ||
                n == QLatin1Char(':')) {
                out += n;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

// ---- VCardProperty, VCard ------------------------------------------------------------------

QString VCardProperty::param(const QString& name) const {
    // Compares names exactly; parsed names are upper-case. Returns the first match, and empty both
    // when absent and when the value is empty.
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return {};
}

bool VCardProperty::hasType(const QString& type) const {
    return types.contains(type);
}

QString VCardProperty::text() const {
    return unescape(value);
}

QStringList VCardProperty::components() const {
    return splitValue(';');
}

QStringList VCardProperty::listItems() const {
    return splitValue(',');
}

// An escaped pair is copied with its backslash, so an escaped separator does not split; each part
// is unescaped afterwards. Example: "Doe;John\;Jr" gives "Doe" and "John;Jr"; an empty value gives
// one empty part.
QStringList VCardProperty::splitValue(char separator) const {
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            part += c;
            part += value[++i];
        } else if (c == QLatin1Char(separator)) {
            parts.append(unescape(part));
            part.clear();
        } else {
            part += c;
        }
    }
    parts.append(unescape(part));
    return parts;
}

// The value is stored escaped, so text() returns the text given here.
VCardProperty VCardProperty::Text(const QString& name, const QString& text,
                                  const QStringList& types) {
    VCardProperty p;
    p.name = name;
    p.types = types;
    p.value = EscapeVCardText(text);
    return p;
}

VCardProperty VCardProperty::Structured(const QString& name, const QStringList& parts,
                                        const QStringList& types) {
    VCardProperty p;
    p.name = name;
    p.types = types;
    QStringList escaped;
    for (const QString& part : parts)
        escaped.append(EscapeVCardText(part));
    // Parts are escaped one by one before joining, so a ';' inside a part cannot add a component.
    p.value = escaped.join(QLatin1Char(';'));
    return p;
}

VCardProperty VCardProperty::Binary(const QString& name, const QByteArray& bytes,
                                    const QString& type) {
    VCardProperty p;
    p.name = name;
    if (!type.isEmpty())
        p.types = {type};
    p.binary = bytes;
    return p;
}

// The pointers returned here and by all() point into properties and stay valid only while that
// vector is not changed.
const VCardProperty* VCard::first(const QString& name) const {
    for (const VCardProperty& p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::vector<const VCardProperty*> VCard::all(const QString& name) const {
    std::vector<const VCardProperty*> out;
    for (const VCardProperty& p : properties)
        if (p.name == name)
            out.push_back(&p);
    return out;
}

// Finds a property that shares `of`'s group, comparing groups without case and names exactly; an
// ungrouped `of` has no partners. If `name` is `of`'s own name, `of` itself can be the first
// match.
const VCardProperty* VCard::inGroup(const VCardProperty& of, const QString& name) const {
    if (of.group.isEmpty())
        return nullptr;
    for (const VCardProperty& p : properties)
        if (p.name == name && p.group.compare(of.group, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Backslash, comma and semicolon get a backslash; CR LF, a lone CR and LF each become "\n". Colons
// are left as they are.
QString EscapeVCardText(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

// ---- reading -------------------------------------------------------------------------------

VCardReadResult ReadVCards(const QByteArray& input) {
    VCardReadResult result;
    QByteArray bytes = input;
    bool wholeFileDecoded = false;
    // A UTF-8 mark is only removed; the bytes are still decoded per property below. After a UTF-16
    // conversion every byte is UTF-8, so CHARSET labels are then used only for quoted-printable
    // values, whose bytes come from their escapes.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    } else if (std::optional<QByteArray> utf8 = fromUtf16(bytes)) {
        bytes = *utf8;
        wholeFileDecoded = true;
    }

    // Pass 1: cards of raw properties; binary values decoded.
    std::vector<RawCard> cards;
    // depth counts nested BEGIN/END pairs; only a BEGIN at depth 0 starts a card.
    int depth = 0;
    for (const QByteArray& line : logicalLines(physicalLines(bytes))) {
        std::optional<RawProperty> raw = splitLine(line);
        if (!raw)
            continue;
        const QString& name = raw->property.name;
        const QByteArray value = raw->value.trimmed().toUpper();
        if (name == u"BEGIN" && value == "VCARD") {
            if (depth++ == 0)
                cards.emplace_back();
            continue;
        }
        if (name == u"END" && value == "VCARD") {
            if (depth > 0)
                --depth;
            continue;
        }
        if (depth != 1)
            continue; // outside any card, or inside a card nested in a property
        RawCard& card = cards.back();
        if (name == u"VERSION") {
            card.version = QString::fromLatin1(raw->value.trimmed());
            continue;
        }
        // A PHOTO data URI is decoded as binary even without an ENCODING parameter.
        // Quoted-printable is undone here, before any code page is chosen, because it yields
        // bytes, not text.
        if (raw->base64 || (name == u"PHOTO" && isDataUri(raw->value.trimmed()))) {
            raw->value = raw->value.trimmed();
            // cards.size() is the 1-based number of the current card in the warning.
            decodeBinary(*raw, result.warnings, int(cards.size()));
        } else if (raw->quotedPrintable) {
            raw->value = decodeQuotedPrintable(raw->value);
        }
        card.properties.push_back(std::move(*raw));
    }
    if (depth > 0)
        result.warnings.append(QStringLiteral("Последняя карточка файла не закончена"));

    // The code page of 8-bit text without a CHARSET, chosen once for the file.
    QByteArray sample;
    // The sample gathers every text value that is not valid UTF-8 and has no known CHARSET; the
    // space between values keeps letters of two values from being scored as one word.
    for (const RawCard& card : cards)
        for (const RawProperty& raw : card.properties)
            if (!raw.property.isBinary() && !isValidUtf8(raw.value) &&
                (raw.charset.isEmpty() || !codePageNamed(raw.charset)))
                sample += raw.value + ' ';
    // An empty sample leaves Windows-1251 as the fallback.
    const CodePage fallback = sample.isEmpty() ? CodePage::Windows1251 : chooseEightBitPage(sample);

    // Pass 2: text.
    for (RawCard& raw : cards) {
        VCard card;
        card.version = raw.version;
        card.properties.reserve(raw.properties.size());
        for (RawProperty& p : raw.properties) {
            if (!p.property.isBinary()) {
                std::optional<CodePage> page;
                // A known label wins even when the bytes are also valid UTF-8.
                if (!p.charset.isEmpty() && (!wholeFileDecoded || p.quotedPrintable))
                    page = codePageNamed(p.charset);
                // Unlabelled values that are valid UTF-8, pure ASCII included, are read as UTF-8;
                // only the rest get the file's fallback page.
                const bool utf8 = isValidUtf8(p.value);
                if (page == CodePage::Utf8 && !utf8)
                    page.reset(); // labelled UTF-8 but is not: read it as unlabelled text
                if (!page)
                    page = utf8 ? CodePage::Utf8 : fallback;
                p.property.value = decodeCodePage(p.value, *page);
            }
            card.properties.push_back(std::move(p.property));
        }
        result.cards.push_back(std::move(card));
    }
    return result;
}

// ---- writing -------------------------------------------------------------------------------

namespace {

// Values with ';', ':' or ',' are put in double quotes, and any double quotes inside them are
// removed, as a quoted value cannot hold one.
QString paramValue(const QString& value) {
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char(':')) ||
        value.contains(QLatin1Char(',')))
        return QLatin1Char('"') + QString(value).remove(QLatin1Char('"')) + QLatin1Char('"');
    return value;
}

void appendFolded(QByteArray& out, const QByteArray& line) {
    // The first line holds at most 75 bytes; each continuation line holds 74 plus its leading
    // blank. Example: a 200-byte ASCII line becomes 75, 74 and 51 bytes.
    constexpr qsizetype kLimit = 75;
    qsizetype start = 0;
    qsizetype room = kLimit;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        // Steps back while the byte at the cut is a UTF-8 continuation byte, so the cut falls
        // before the start of a character.
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut; // never inside a character
        out += line.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        room = kLimit - 1;
    }
    out += line.mid(start);
    out += "\r\n";
}

} // namespace

QByteArray WriteVCard(const VCard& card) {
    // The version is always written as 3.0, whatever card.version holds; stored BEGIN, END and
    // VERSION properties are skipped so they are not written twice, and broken binaries are
    // dropped.
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    for (const VCardProperty& p : card.properties) {
        if (p.name == u"BEGIN" || p.name == u"END" || p.name == u"VERSION" || p.binaryBroken)
            continue;
        QString head;
        if (!p.group.isEmpty())
            head = p.group + QLatin1Char('.');
        head += p.name;
        // Binary data is written as 3.0 base64 ("ENCODING=b") on one logical line, which
        // appendFolded then folds.
        const bool binary = !p.binary.isEmpty();
        if (binary)
            head += QStringLiteral(";ENCODING=b");
        if (!p.types.isEmpty())
            head += QStringLiteral(";TYPE=") + p.types.join(QLatin1Char(','));
        // ENCODING and CHARSET are left out because this function chooses the encoding itself and
        // writes text as UTF-8. TYPE values are joined as they are, without quoting.
        for (const auto& [name, value] : p.params) {
            if (name == u"ENCODING" || name == u"CHARSET")
                continue;
            head += QLatin1Char(';') + name + QLatin1Char('=') + paramValue(value);
        }
        QByteArray line = head.toUtf8() + ':';
        if (binary)
            line += p.binary.toBase64();
        else
            line += p.value.toUtf8();
        appendFolded(out, line);
    }
    out += "END:VCARD\r\n";
    return out;
}

QByteArray WriteVCards(const std::vector<VCard>& cards) {
    QByteArray out;
    for (const VCard& card : cards)
        out += WriteVCard(card);
    return out;
}

} // namespace telmira::contacts
