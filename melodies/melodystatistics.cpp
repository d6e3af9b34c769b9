/*
 * Parses the text statistics the compiler writes for one melody or a whole set, stores them into
 * the settings records, and renders those records as the lines of the statistics panes. The Read
 * functions scan line by line for fixed markers. The Store functions clamp the counts into the
 * record's 16-bit fields. The Pane functions return nothing until the record's statisticsValid
 * mark is set.
 */
#include "melodies/melodystatistics.h"

namespace telmira::melodies {

namespace {

QString cut(const QString& text) {
    return text.left(kSampleLineChars);
}

std::vector<std::string> toStd(const QStringList& lines) {
    std::vector<std::string> out;
    for (const QString& line : lines)
        out.push_back(line.toStdString());
    return out;
}

std::uint32_t number(const QString& text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    // Surrounding spaces are ignored; text that is not an unsigned number, or a value above
    // 0xFFFFFFFF, reads as 0.
    return ok && value <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(value) : 0;
}

} // namespace

std::uint32_t MelodySizeOfLine(const QString& line) {
    const QString tag = QStringLiteral("(melody size:");
    const int start = line.indexOf(tag);
    if (start < 0)
        return 0;
    const int from = start + int(tag.size());
    const int end = line.indexOf(QLatin1Char(')'), from);
    // A line "... (melody size: 1234)" gives 1234; without a closing parenthesis, the rest of the
    // line is parsed.
    return number(line.mid(from, end < 0 ? -1 : end - from));
}

QString SampleLineOf(const QString& line) {
    // Takes the bracketed name and the SZ= value up to the next ';', so "[piano] ... SZ= 2048;
    // ..." gives "piano  (2048 байт)", cut to kSampleLineChars.
    const int open = line.indexOf(QLatin1Char('['));
    const int close = line.indexOf(QLatin1Char(']'), open + 1);
    const QString name = line.mid(open + 1, close < 0 ? -1 : close - open - 1);
    QString size;
    const int sz = line.indexOf(QStringLiteral("SZ="));
    if (sz >= 0) {
        const int from = sz + 3;
        const int end = line.indexOf(QLatin1Char(';'), from);
        size = line.mid(from, end < 0 ? -1 : end - from).trimmed();
    }
    return cut(name + QStringLiteral("  (") + size + QStringLiteral(" байт)"));
}

MelodyStatistics ReadMelodyStatistics(const QStringList& lines) {
    MelodyStatistics stats;
    bool inSamples = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!inSamples) {
            // The melody size is searched for only before the samples heading. After it, lines
            // holding '[' are sample lines, up to kMaxMelodySampleLines.
            if (line.contains(QStringLiteral("melody size:")))
                stats.melodySize = MelodySizeOfLine(line);
            if (line.contains(QStringLiteral("samples"))) {
                inSamples = true;
                ++i; // the line under the heading
            }
            continue;
        }
        if (line.contains(QLatin1Char('[')) && stats.sampleLines.size() < kMaxMelodySampleLines)
            stats.sampleLines << SampleLineOf(line);
    }
    return stats;
}

SetStatistics ReadSetStatistics(const QStringList& lines) {
    SetStatistics stats;
    enum { Before, Instruments, Samples } part = Before;
    QString previous;
    bool havePrevious = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Every melody's size line is added to the total, whatever part of the statistics it is
        // in.
        if (line.contains(QStringLiteral("melody size:")))
            stats.melodiesSize += MelodySizeOfLine(line);
        // Each heading switches the part being read; the line under the samples heading is
        // skipped.
        if (line.contains(QStringLiteral("Overall usage of samples"))) {
            part = Samples;
            ++i;
            continue;
        }
        if (line.contains(QStringLiteral("Overall usage of instruments"))) {
            part = Instruments;
            continue;
        }
        if (part == Instruments && line.contains(QLatin1Char('['))) {
            const int open = line.indexOf(QLatin1Char('['));
            const int close = line.indexOf(QLatin1Char(']'), open + 1);
            const QString name = line.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
            ++stats.regionCount;
            // Consecutive regions of the same instrument count as one instrument, but each
            // "Standard" region counts on its own. For example, [Piano], [Piano], [Strings],
            // [Standard], [Standard] give 5 regions and 4 instruments.
            if (!havePrevious || name != previous || name == QLatin1String("Standard"))
                ++stats.instrumentCount;
            previous = name;
            havePrevious = true;
        } else if (part == Samples) {
            // The dashed rule is followed by the total samples size; that line is read and then
            // skipped, so it is not taken as a sample line.
            if (line.contains(QStringLiteral("--------------------------------------"))) {
                if (i + 1 < lines.size())
                    stats.samplesSize = number(lines[i + 1]);
                ++i;
            } else if (line.contains(QLatin1Char('[')) &&
                       stats.sampleLines.size() < kMaxSetSampleLines) {
                stats.sampleLines << SampleLineOf(line);
            }
        }
    }
    return stats;
}

void StoreMelodyStatistics(const MelodyStatistics& stats, MelodySettings& record) {
    // The compiled size is clamped to 16 bits, so 70000 bytes is stored as 65535.
    record.compiledSize =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(stats.melodySize, 0xFFFF));
    record.sampleLines = toStd(stats.sampleLines);
}

void StoreSetStatistics(const SetStatistics& stats, int melodyCount, SetSettings& record) {
    record.melodiesSize = stats.melodiesSize;
    record.samplesSize = stats.samplesSize;
    record.instrumentCount = static_cast<std::uint16_t>(std::min(stats.instrumentCount, 0xFFFF));
    // Eleven bytes per region and three per melody: 20 regions and 5 melodies give 235 bytes,
    // clamped to 65535.
    record.instrumentTableSize =
        static_cast<std::uint16_t>(std::min(11 * stats.regionCount + 3 * melodyCount, 0xFFFF));
    record.melodyCount = static_cast<std::uint16_t>(melodyCount);
    record.sampleLines = toStd(stats.sampleLines);
}

QStringList MelodyStatisticsPane(const MelodySettings& record, bool midi) {
    if (!record.statisticsValid)
        return {};
    QStringList out{QStringLiteral("Размер компилированной мелодии: ") +
                    QString::number(record.compiledSize) + QStringLiteral(" байт")};
    if (midi) {
        // Only a MIDI melody shows its sample list, under a rule of 87 dashes.
        out << QString() << QStringLiteral("Все образцы звуков мелодии:") << QString(87, u'-');
        for (const std::string& line : record.sampleLines)
            out << QString::fromStdString(line);
    }
    return out;
}

QStringList SetStatisticsPane(const SetSettings& record, std::uint32_t romCapacity,
                              std::uint16_t romSum) {
    if (!record.statisticsValid)
        return {};
    QStringList out;
    out << QStringLiteral("Мелодии занимают всего: ") + QString::number(record.melodiesSize) +
               QStringLiteral(" байт");
    out << QString::number(record.sampleLines.size()) +
               QStringLiteral(" образцов звуков занимают: ") + QString::number(record.samplesSize) +
               QStringLiteral(" байт");
    out << QStringLiteral("Инструментов всего: ") + QString::number(record.instrumentCount);
    out << QStringLiteral("Регионы занимают всего: ") +
               QString::number(record.instrumentTableSize) + QStringLiteral(" байт");
    out << QStringLiteral("Итого по набору: ") + QString::number(record.SetSize()) +
               QStringLiteral(" байт");
    // A capacity of 0 hides the ROM lines. The checksum is shown as four upper-case hex digits, so
    // 0x1a2b appears as "$1A2B".
    if (romCapacity > 0) {
        out << QStringLiteral("Свободного места в выбранном ПЗУ: ") + QString::number(romCapacity) +
                   QStringLiteral(" байт");
        out << QStringLiteral("Контрольная сумма ПЗУ CRC16: $") +
                   QStringLiteral("%1").arg(romSum, 4, 16, QLatin1Char('0')).toUpper();
    }
    out << QString() << QStringLiteral("Все образцы звуков набора:") << QString(86, u'-');
    for (const std::string& line : record.sampleLines)
        out << QString::fromStdString(line);
    return out;
}

} // namespace telmira::melodies
