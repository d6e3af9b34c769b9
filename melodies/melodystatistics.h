#pragma once

// What zel reads from the compiler's statistics files: song.stt of one melody (its size and the
// samples it uses) and set.stt of a set (every melody's size, the instrument regions and the
// samples with their total), and the two statistics panes that show the results.

#include "melodies/settingsrecords.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace telmira::melodies {

struct MelodyStatistics {
    std::uint32_t melodySize = 0;
    QStringList sampleLines; // at most 101, each at most 25 characters
};

struct SetStatistics {
    std::uint32_t melodiesSize = 0;
    std::uint32_t samplesSize = 0;
    int regionCount = 0;
    int instrumentCount = 0;
    QStringList sampleLines; // at most 501, each at most 25 characters
};

// The number between "(melody size:" and ")" of a line; 0 when it is not a number.
std::uint32_t MelodySizeOfLine(const QString& line);
// "[name] ... SZ=1234;..." as "name  (1234 байт)", cut to 25 characters.
QString SampleLineOf(const QString& line);

MelodyStatistics ReadMelodyStatistics(const QStringList& lines);
SetStatistics ReadSetStatistics(const QStringList& lines);

// The statistics results into the records: the melody's size and samples (statistics valid when
// asked), the set's sizes, instruments, samples and the instrument table of `melodyCount`
// melodies and patterns.
void StoreMelodyStatistics(const MelodyStatistics& stats, MelodySettings& record);
void StoreSetStatistics(const SetStatistics& stats, int melodyCount, SetSettings& record);

// The text of the panes (UTF-8 lines); empty while the statistics are not valid.
QStringList MelodyStatisticsPane(const MelodySettings& record, bool midi);
// `romCapacity` and `romSum` describe the chosen ROM image (capacity 0: none).
QStringList SetStatisticsPane(const SetSettings& record, std::uint32_t romCapacity,
                              std::uint16_t romSum);

} // namespace telmira::melodies
