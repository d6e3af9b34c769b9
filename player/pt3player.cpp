/*
 * Plays PT3 modules as AY register frames. pt3Load checks the header and copies the module into a
 * ModuleMemory image at address 0, and pt3Init sets a Pt3State to the first position. Each
 * pt3Frame reads pattern rows whenever the delay counter runs out, then turns every channel's
 * sample and ornament into tone, amplitude, noise, envelope and mixer values in R0..R13. RowReader
 * decodes one row of one channel, and stepChannel advances one channel by a frame. pt3Timing runs
 * only the row walk to count the frames of a pass and where its loop starts.
 */
#include "player/pt3player.h"

#include "base/cp1251.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace telmira::player {

namespace {

using ToneTable = Pt3ToneTable;

// Tone tables for table bytes 0 to 3, each in the early or late variant that pt3ToneTable picks by
// version. Each holds 96 values, indexed by the note 0..95 that stepChannel clamps to.
constexpr ToneTable kTable0Early = {{
    3105, 2931, 2766, 2611, 2464, 2326, 2195, 2072, 1956, 1846, 1742, 1645, 1552, 1465, 1383, 1305,
    1232, 1163, 1097, 1036, 978,  923,  871,  822,  776,  732,  691,  652,  616,  581,  548,  518,
    489,  461,  435,  411,  388,  366,  345,  326,  308,  290,  274,  259,  244,  230,  217,  205,
    194,  183,  172,  163,  154,  145,  137,  129,  122,  115,  108,  102,  97,   91,   86,   81,
    77,   72,   68,   64,   61,   57,   54,   51,   48,   45,   43,   40,   38,   36,   34,   32,
    30,   28,   27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,   14,   13,   12,
}};
constexpr ToneTable kTable0Late = {{
    3106, 2931, 2767, 2611, 2465, 2327, 2196, 2073, 1956, 1847, 1743, 1645, 1553, 1466, 1383, 1306,
    1232, 1163, 1098, 1036, 978,  923,  871,  823,  776,  733,  692,  653,  616,  582,  549,  518,
    489,  462,  436,  411,  388,  366,  346,  326,  308,  291,  274,  259,  245,  231,  218,  206,
    194,  183,  173,  163,  154,  145,  137,  130,  122,  115,  109,  103,  97,   92,   86,   82,
    77,   73,   69,   65,   61,   58,   54,   51,   49,   46,   43,   41,   39,   36,   34,   32,
    31,   29,   27,   26,   24,   23,   22,   20,   19,   18,   17,   16,   15,   14,   13,   12,
}};
constexpr ToneTable kTable1 = {{
    3832, 3600, 3424, 3200, 3032, 2856, 2696, 2544, 2400, 2272, 2136, 2016, 1916, 1800, 1712, 1600,
    1516, 1428, 1348, 1272, 1200, 1136, 1068, 1021, 958,  900,  856,  800,  758,  714,  674,  636,
    600,  568,  534,  504,  479,  450,  428,  400,  379,  357,  337,  318,  300,  284,  266,  252,
    239,  225,  214,  200,  189,  178,  168,  159,  150,  142,  133,  126,  119,  112,  107,  100,
    94,   89,   84,   79,   75,   71,   66,   63,   59,   56,   53,   50,   47,   44,   42,   39,
    37,   35,   33,   31,   29,   28,   26,   25,   23,   22,   21,   19,   18,   17,   16,   15,
}};
constexpr ToneTable kTable2Early = {{
    3390, 3200, 3020, 2850, 2690, 2540, 2396, 2262, 2136, 2016, 1902, 1796, 1695, 1600, 1510, 1425,
    1345, 1270, 1198, 1131, 1068, 1008, 951,  898,  847,  800,  755,  712,  673,  635,  599,  566,
    534,  504,  476,  449,  424,  400,  377,  356,  336,  317,  300,  283,  267,  252,  238,  224,
    212,  200,  189,  178,  168,  159,  150,  141,  133,  126,  119,  112,  106,  100,  94,   89,
    84,   80,   75,   71,   67,   63,   60,   56,   53,   50,   47,   45,   42,   40,   38,   36,
    34,   32,   30,   29,   27,   26,   25,   24,   21,   20,   19,   18,   17,   16,   15,   14,
}};
constexpr ToneTable kTable2Late = {{
    3344, 3157, 2980, 2812, 2655, 2506, 2365, 2232, 2107, 1989, 1877, 1772, 1672, 1578, 1490, 1406,
    1327, 1253, 1182, 1116, 1053, 994,  939,  886,  836,  789,  745,  703,  664,  626,  591,  558,
    527,  497,  469,  443,  418,  395,  372,  352,  332,  313,  296,  279,  263,  249,  235,  221,
    209,  197,  186,  176,  166,  157,  148,  140,  132,  124,  117,  111,  105,  99,   93,   88,
    83,   78,   74,   70,   66,   62,   59,   55,   52,   49,   47,   44,   41,   39,   37,   35,
    33,   31,   29,   28,   26,   25,   23,   22,   21,   20,   18,   17,   16,   15,   14,   13,
}};
constexpr ToneTable kTable3Early = {{
    3290, 3106, 2931, 2767, 2611, 2465, 2327, 2196, 2073, 1956, 1847, 1743, 1645, 1553, 1466, 1383,
    1306, 1232, 1163, 1098, 1036, 978,  923,  871,  823,  776,  733,  692,  653,  616,  582,  549,
    518,  489,  462,  436,  411,  388,  366,  346,  326,  308,  291,  275,  259,  245,  231,  218,
    206,  194,  183,  173,  163,  154,  145,  137,  130,  122,  115,  109,  103,  97,   92,   86,
    82,   77,   73,   69,   65,   61,   58,   54,   51,   49,   46,   43,   41,   39,   36,   34,
    32,   31,   29,   27,   26,   24,   23,   22,   20,   19,   18,   17,   16,   15,   14,   13,
}};
constexpr ToneTable kTable3Late = {{
    3290, 3106, 2931, 2767, 2611, 2465, 2327, 2196, 2073, 1956, 1847, 1743, 1645, 1553, 1466, 1383,
    1306, 1232, 1163, 1098, 1036, 978,  923,  871,  823,  776,  733,  692,  653,  616,  582,  549,
    518,  489,  462,  436,  411,  388,  366,  346,  326,  308,  291,  274,  259,  245,  231,  218,
    206,  194,  183,  173,  163,  154,  145,  137,  130,  122,  115,  109,  103,  97,   92,   86,
    82,   77,   73,   69,   65,   61,   58,   54,   51,   49,   46,   43,   41,   39,   36,   34,
    32,   31,   29,   27,   26,   24,   23,   22,   20,   19,   18,   17,   16,   15,   14,   13,
}};

// Volume tables of versions up to 4: [volume][amplitude].
constexpr std::uint8_t kEarlyVolumes[16][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
    {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4},
    {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5},
    {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 6},
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7},
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7, 8},
    {0, 0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 6, 7, 8, 8, 9},
    {0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9, 10},
    {0, 0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11},
    {0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 8, 9, 10, 11, 12},
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13},
    {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
};

// Header offsets. The sample and ornament lists are little-endian words, 32 samples and 16
// ornaments, which matches the masks in selectSample and selectOrnament.
constexpr std::uint32_t kTitleAt = 30;
constexpr std::uint32_t kAuthorAt = 66;
constexpr std::uint32_t kTextLength = 32;
constexpr std::uint32_t kVersionAt = 13;
constexpr std::uint32_t kToneTableAt = 99;
constexpr std::uint32_t kDelayAt = 100;
constexpr std::uint32_t kPositionCountAt = 101;
constexpr std::uint32_t kLoopAt = 102;
constexpr std::uint32_t kPatternTableAt = 103;
constexpr std::uint32_t kSamplesAt = 105;
constexpr std::uint32_t kOrnamentsAt = 169;
constexpr std::uint32_t kPositionsAt = 201;
// A pass longer than an hour at 50 frames per second is taken as one that never ends; the
// walk stops there.
constexpr std::uint32_t kMaxPassFrames = 180000;
constexpr int kMaxEffects = 16;

std::string headerText(std::span<const std::uint8_t> bytes, std::uint32_t at) {
    // Empty at an offset past the end; a field cut by the end of the bytes is kept as far as it
    // goes. Only spaces and NULs are trimmed.
    if (bytes.size() <= at)
        return {};
    std::string_view text(reinterpret_cast<const char*>(bytes.data()) + at,
                          std::min<std::size_t>(kTextLength, bytes.size() - at));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0'))
        text.remove_prefix(1);
    return cp1251ToUtf8(text);
}

void selectSample(const Pt3Module& m, Pt3Channel& c, int index) {
    // The list entry is the sample's address in the image: its first byte is the loop line, the
    // second the length in lines, and the lines follow. The index is masked to 0..31 so it stays
    // inside the list.
    const std::uint16_t at = m.memory.word(kSamplesAt + 2 * std::uint32_t(index & 31));
    c.sampleLoop = m.memory.at(at);
    c.sampleLength = m.memory.at(at + 1u);
    c.sample = std::uint16_t(at + 2);
}

void selectOrnament(const Pt3Module& m, Pt3Channel& c, int index) {
    // Same layout as samples, with the index masked to 0..15. stepChannel reads each ornament byte
    // as a signed note offset.
    const std::uint16_t at = m.memory.word(kOrnamentsAt + 2 * std::uint32_t(index & 15));
    c.ornamentLoop = m.memory.at(at);
    c.ornamentLength = m.memory.at(at + 1u);
    c.ornament = std::uint16_t(at + 2);
}

// Resets the per-note running values when a note or a rest starts; sample, ornament, volume and
// envelope choice stay.
void clearRunningState(Pt3Channel& c) {
    c.samplePosition = 0;
    c.ornamentPosition = 0;
    c.amplitudeSlide = 0;
    c.noiseAccumulator = 0;
    c.envelopeAccumulator = 0;
    c.toneAccumulator = 0;
    c.glissCounter = 0;
    c.slide = 0;
    c.vibratoCounter = 0;
}

void loadPosition(const Pt3Module& m, Pt3State& s) {
    // One byte per position selects three pattern words, one per channel. Entry 6 reads the words
    // at table + 12, + 14 and + 16. Loading clears every stopped flag, so a channel halted by a
    // bad pattern plays again at the next position.
    const std::uint32_t entry = m.memory.at(kPositionsAt + std::uint32_t(s.position));
    const std::uint32_t table = m.memory.word(kPatternTableAt) + entry * 2;
    for (std::uint32_t ch = 0; ch < 3; ++ch) {
        s.channels[ch].pattern = m.memory.word(table + ch * 2);
        s.channels[ch].stopped = false;
    }
}

// Reads one row of a channel's pattern and the parameters of its effects. Returns false when
// the pattern runs past the module's bytes; the channel then stops and falls silent.
class RowReader {
public:
    RowReader(const Pt3Module& m, Pt3State& s, Pt3Channel& c, AyRegisterFrame& r)
        : m_(m), s_(s), c_(c), r_(r) {}

    // Reads bytes until a note (0x50..0xAF), a rest (0xC0) or 0xD0 ends the row; every other code
    // changes state and the loop goes on. Effect codes are only remembered, because their
    // parameters come after the row's last byte.
    bool read() {
        const int previousNote = c_.note;
        const int previousSlide = c_.slide;
        std::array<std::uint8_t, kMaxEffects> effects{};
        int effectCount = 0;
        for (bool rowEnds = false; !rowEnds;) {
            std::uint8_t b;
            if (!fetch(b))
                return stop();
            if (b == 0x01 || b == 0x02 || b == 0x03 || b == 0x04 || b == 0x05 || b == 0x08 ||
                b == 0x09) {
                if (effectCount < kMaxEffects)
                    effects[effectCount++] = b;
            } else if (b == 0x10) {
                c_.envelopeOn = false;
                if (!sampleFromNextByte())
                    return stop();
            } else if (b >= 0x11 && b <= 0x1F) {
                // 0x11..0x1F: envelope shape 1..15, two period bytes, then a sample byte.
                if (!setEnvelope(b - 0x10) || !sampleFromNextByte())
                    return stop();
            } else if (b >= 0x20 && b <= 0x3F) {
                s_.noiseBase = b - 0x20;
            } else if (b >= 0x40 && b <= 0x4F) {
                selectOrnament(m_, c_, b - 0x40);
                c_.ornamentPosition = 0;
            } else if (b >= 0x50 && b <= 0xAF) {
                c_.note = b - 0x50;
                clearRunningState(c_);
                c_.soundOn = true;
                rowEnds = true;
            } else if (b == 0xB0) {
                c_.envelopeOn = false;
                c_.ornamentPosition = 0;
            } else if (b == 0xB1) {
                // 0xB1: the number of row ticks each row of this channel lasts, kept until set
                // again.
                if (!fetch(c_.rowsToSkip))
                    return stop();
            } else if (b >= 0xB2 && b <= 0xBF) {
                if (!setEnvelope(b - 0xB1))
                    return stop();
                c_.ornamentPosition = 0;
            } else if (b == 0xC0) {
                clearRunningState(c_);
                c_.soundOn = false;
                rowEnds = true;
            } else if (b >= 0xC1 && b <= 0xCF) {
                c_.volume = b - 0xC0;
            } else if (b == 0xD0) {
                rowEnds = true;
            } else if (b >= 0xD1 && b <= 0xEF) {
                selectSample(m_, c_, b - 0xD0);
            } else if (b >= 0xF0) {
                selectOrnament(m_, c_, b - 0xF0);
                if (!sampleFromNextByte())
                    return stop();
                c_.envelopeOn = false;
            }
        }
        // The parameters follow the row, those of the last effect first.
        for (int i = effectCount - 1; i >= 0; --i)
            if (!effect(effects[i], previousNote, previousSlide))
                return stop();
        // runFrame counts skipCounter down once per row tick and reads the next row when it
        // reaches 0.
        c_.skipCounter = c_.rowsToSkip;
        return true;
    }

private:
    bool fetch(std::uint8_t& b) {
        // Reads only within the module's bytes, advancing the channel's pattern pointer; a failed
        // fetch leaves the pointer in place.
        if (!m_.memory.holds(c_.pattern))
            return false;
        b = m_.memory.at(c_.pattern++);
        return true;
    }
    bool fetchWord(int& w) {
        std::uint8_t lo, hi;
        if (!fetch(lo) || !fetch(hi))
            return false;
        w = std::int16_t(lo | hi << 8);
        return true;
    }
    bool stop() {
        c_.stopped = true;
        c_.soundOn = false;
        return false;
    }
    // The byte is halved: 0x04 selects sample 2.
    bool sampleFromNextByte() {
        std::uint8_t b;
        if (!fetch(b))
            return false;
        selectSample(m_, c_, b / 2);
        c_.ornamentPosition = 0;
        return true;
    }
    bool setEnvelope(int shape) {
        std::uint8_t hi, lo;
        if (!fetch(hi) || !fetch(lo))
            return false;
        // The shape goes straight to R13 and marks the frame. The period is stored high byte
        // first, unlike the little-endian words elsewhere, and any envelope slide restarts from
        // zero.
        r_.r[13] = std::uint8_t(shape);
        r_.shapeWritten = true;
        s_.envelopeBase = std::uint16_t(hi << 8 | lo);
        c_.envelopeOn = true;
        s_.envelopeSlide = 0;
        s_.envelopeSlideCounter = 0;
        return true;
    }
    bool effect(std::uint8_t code, int previousNote, int previousSlide) {
        std::uint8_t a, b;
        int step;
        switch (code) {
        // 1: delay and signed step of a plain slide that goes on without end; vibrato stops.
        case 1:
            if (!fetch(a) || !fetchWord(step))
                return false;
            c_.glissDelay = c_.glissCounter = a;
            c_.glissStep = step;
            c_.simpleGliss = true;
            c_.vibratoCounter = 0;
            return true;
        case 2:
            if (!fetch(a) || !fetch(b) || !fetch(b) || !fetchWord(step))
                return false;
            c_.glissDelay = c_.glissCounter = a;
            c_.simpleGliss = false;
            step = step < 0 ? -step : step;
            // Portamento: the slide target is the distance between the two notes' table values.
            // The channel returns to the previous note and slides until stepChannel sees the
            // distance reached. Previous 400 and new 300 give delta -100, so the step is made
            // negative.
            c_.portamentoDelta = int((*m_.tones)[c_.note]) - int((*m_.tones)[previousNote]);
            c_.slideToNote = c_.note;
            c_.note = previousNote;
            // From version 6 the slide already reached carries over; earlier versions start from
            // the 0 that the note read set.
            if (m_.version >= 6)
                c_.slide = previousSlide;
            if (c_.portamentoDelta - c_.slide < 0)
                step = -step;
            c_.glissStep = step;
            return true;
        case 3:
            return fetch(c_.samplePosition);
        case 4:
            return fetch(c_.ornamentPosition);
        case 5:
            if (!fetch(a) || !fetch(b))
                return false;
            // 5: vibrato toggles sound on and off for these frame counts; any slide stops.
            c_.vibratoOn = a;
            c_.vibratoOff = b;
            c_.vibratoCounter = a;
            c_.glissCounter = 0;
            c_.slide = 0;
            return true;
        case 8:
            if (!fetch(a) || !fetchWord(step))
                return false;
            // 8: envelope slide with its delay and signed step, applied in runFrame.
            s_.envelopeSlideDelay = s_.envelopeSlideCounter = a;
            s_.envelopeSlideStep = step;
            return true;
        case 9:
            return fetch(s_.delay);
        default:
            return true;
        }
    }

    const Pt3Module& m_;
    Pt3State& s_;
    Pt3Channel& c_;
    AyRegisterFrame& r_;
};

// Advances one channel by a frame and computes its tone, amplitude, noise or envelope offset and
// two mixer bits. Channels are stepped A, B, C, and each call shifts mixer right once. Channel A's
// bits 6 and 3 of b1>>1 therefore end as bits 3 and 0, B's as 4 and 1, and C's as 5 and 2.
void stepChannel(const Pt3Module& m, Pt3State& s, Pt3Channel& c, std::uint8_t& mixer,
                 int& envelopeAddition) {
    const ModuleMemory& mem = m.memory;
    if (c.soundOn) {
        const std::uint32_t line = c.sample + 4u * c.samplePosition;
        const std::uint8_t b0 = mem.at(line);
        const std::uint8_t b1 = mem.at(line + 1);
        // Each sample line is 4 bytes: two flag bytes, then a tone word. Bit 6 of b1 keeps this
        // line's sum as the base for the next.
        const auto tone = std::uint16_t(mem.word(line + 2) + c.toneAccumulator);
        if (b1 & 0x40)
            c.toneAccumulator = tone;
        const auto offset = std::int8_t(mem.at(c.ornament + std::uint32_t(c.ornamentPosition)));
        const int note = std::clamp(c.note + offset, 0, 95);
        // Sample tone + slide + table value, cut to 12 bits: 5 - 3 + 400 gives 402.
        c.tone = std::uint16_t((tone + c.slide + (*m.tones)[note]) & 0xFFF);
        if (c.glissCounter > 0 && --c.glissCounter == 0) {
            // 16 bits, as the tone register sees it modulo 4096.
            c.slide = std::int16_t(c.slide + c.glissStep);
            c.glissCounter = c.glissDelay;
            // A portamento ends once the slide reaches the delta in the step's direction; the note
            // then becomes the target and the slide returns to 0.
            if (!c.simpleGliss && ((c.glissStep < 0 && c.slide <= c.portamentoDelta) ||
                                   (c.glissStep >= 0 && c.slide >= c.portamentoDelta))) {
                c.note = c.slideToNote;
                c.glissCounter = 0;
                c.slide = 0;
            }
        }
        int amplitude = b1 & 15;
        // Bit 7 of b0 moves the amplitude by one per frame, up when bit 6 is set, within -15..15.
        if (b0 & 0x80) {
            if (b0 & 0x40) {
                if (c.amplitudeSlide < 15)
                    ++c.amplitudeSlide;
            } else if (c.amplitudeSlide > -15) {
                --c.amplitudeSlide;
            }
        }
        amplitude = std::clamp(amplitude + c.amplitudeSlide, 0, 15);
        c.amplitude = std::uint8_t(pt3Volume(m.proportionalVolume, c.volume, amplitude));
        // With bit 0 of b0 clear and the envelope on, bit 4 (0x10) of the amplitude is set.
        if (!(b0 & 1) && c.envelopeOn)
            c.amplitude |= 0x10;
        if (b1 & 0x80) {
            // Five bits of b0 read as signed: 0x0F gives 15, 0x10 gives -16, 0x1F gives -1. Bit 5
            // of b1 keeps the sum as the new base.
            int e = (b0 >> 1) & 0x1F;
            if (e & 0x10)
                e -= 32;
            e += c.envelopeAccumulator;
            if (b1 & 0x20)
                c.envelopeAccumulator = std::int16_t(e);
            envelopeAddition += e;
        } else {
            // A later channel's noise offset overrides an earlier one's in the same frame.
            const int n = ((b0 >> 1) & 0x1F) + c.noiseAccumulator;
            if (b1 & 0x20)
                c.noiseAccumulator = n & 0xFF;
            s.noiseOffset = n;
        }
        mixer |= (b1 >> 1) & 0x48;
        // Positions wrap to the loop line at the length: length 8 and loop 6 play 0..7, then 6, 7,
        // 6, 7.
        if (++c.samplePosition >= c.sampleLength)
            c.samplePosition = c.sampleLoop;
        if (++c.ornamentPosition >= c.ornamentLength)
            c.ornamentPosition = c.ornamentLoop;
    } else {
        // A silent channel outputs amplitude 0 but still shifts the mixer and counts vibrato.
        c.amplitude = 0;
    }
    mixer >>= 1;
    if (c.vibratoCounter > 0 && --c.vibratoCounter == 0) {
        c.soundOn = !c.soundOn;
        c.vibratoCounter = c.soundOn ? c.vibratoOn : c.vibratoOff;
    }
}

} // namespace

// Any table byte above 2 selects table 3; versions 4 and later use the late variants.
const Pt3ToneTable& pt3ToneTable(int tableByte, int version) {
    const bool late = version > 3;
    switch (tableByte) {
    case 0:
        return late ? kTable0Late : kTable0Early;
    case 1:
        return kTable1;
    case 2:
        return late ? kTable2Late : kTable2Early;
    default:
        return late ? kTable3Late : kTable3Early;
    }
}

int pt3Volume(bool proportional, int volume, int amplitude) {
    volume &= 15;
    amplitude &= 15;
    // From version 5 the volume is scaled: 15 and 15 give (225 + 7) / 15 = 15, and 8 and 15 give
    // 127 / 15 = 8. Earlier versions look it up in kEarlyVolumes.
    return proportional ? (volume * amplitude + 7) / 15 : kEarlyVolumes[volume][amplitude];
}

std::string pt3Title(std::span<const std::uint8_t> bytes) {
    return headerText(bytes, kTitleAt);
}

std::string pt3Author(std::span<const std::uint8_t> bytes) {
    return headerText(bytes, kAuthorAt);
}

bool pt3Load(Pt3Module& module, std::span<const std::uint8_t> bytes, std::string* error) {
    const auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    // The header must reach the position list at offset 201, which must then hold one byte per
    // position.
    if (bytes.size() <= kPositionsAt)
        return fail("the module is shorter than its header");
    const int positions = bytes[kPositionCountAt];
    if (positions == 0)
        return fail("the module has no positions");
    if (bytes.size() < kPositionsAt + std::size_t(positions))
        return fail("the position list runs past the end of the module");
    // Loading at address 0 lets offsets in the module serve directly as image addresses; bytes
    // beyond 64 KB are left out.
    module.memory.load(bytes, 0);
    const std::uint8_t digit = bytes[kVersionAt];
    // The digit '5' gives version 5; any non-digit counts as version 6.
    module.version = digit >= '0' && digit <= '9' ? digit - '0' : 6;
    module.tones = &pt3ToneTable(bytes[kToneTableAt], module.version);
    module.proportionalVolume = module.version >= 5;
    module.positions = positions;
    module.loopPosition = bytes[kLoopAt] < positions ? bytes[kLoopAt] : 0;
    return true;
}

void pt3Init(const Pt3Module& module, Pt3State& state) {
    // The state is reset whole. delayCounter 1 lets the first frame's decrement reach 0, and every
    // channel starts with ornament 0 and sample 1.
    state = Pt3State{};
    state.delay = module.memory.at(kDelayAt);
    state.delayCounter = 1;
    loadPosition(module, state);
    for (auto& c : state.channels) {
        selectOrnament(module, c, 0);
        selectSample(module, c, 1);
    }
}

namespace {

// One frame; without `sound` only the rows are read (the walk for the duration).
bool runFrame(const Pt3Module& module, Pt3State& state, AyRegisterFrame& registers, bool sound) {
    // Cleared each frame, so a shape counts only in the frame whose row wrote it.
    registers.shapeWritten = false;
    // Rows advance every `delay` frames: with delay 3 they are read on frames 1, 4, 7 and so on.
    if (--state.delayCounter == 0) {
        Pt3Channel& a = state.channels[0];
        // Channel A drives the song: only when its pattern reaches a 0 byte does the position
        // advance and all three patterns reload.
        if (--a.skipCounter == 0) {
            if (module.memory.holds(a.pattern) && module.memory.at(a.pattern) == 0) {
                // Past the last position the song returns to loopPosition and sets wrapped, which
                // ends pt3Timing's walk.
                if (++state.position >= module.positions) {
                    state.position = module.loopPosition;
                    state.wrapped = true;
                }
                loadPosition(module, state);
                state.noiseBase = 0;
            }
            // A failure on channel A ends the frame with false; on B or C it only stops that
            // channel until the next position.
            if (!RowReader(module, state, a, registers).read())
                return false;
        }
        for (int ch = 1; ch < 3; ++ch) {
            Pt3Channel& c = state.channels[ch];
            if (!c.stopped && --c.skipCounter == 0)
                RowReader(module, state, c, registers).read();
        }
        state.delayCounter = state.delay;
    }
    if (!sound) {
        ++state.frame;
        return true;
    }

    std::uint8_t mixer = 0;
    int envelopeAddition = 0;
    for (auto& c : state.channels)
        stepChannel(module, state, c, mixer, envelopeAddition);

    auto& r = registers.r;
    for (int ch = 0; ch < 3; ++ch) {
        r[2 * ch] = std::uint8_t(state.channels[ch].tone & 0xFF);
        r[2 * ch + 1] = std::uint8_t(state.channels[ch].tone >> 8);
        r[8 + ch] = state.channels[ch].amplitude;
    }
    // Noise is the row's base plus the sample offset, kept to 5 bits.
    r[6] = std::uint8_t((state.noiseBase + state.noiseOffset) & 31);
    r[7] = mixer;
    const auto envelope =
        std::uint16_t(state.envelopeBase + envelopeAddition + state.envelopeSlide);
    r[11] = std::uint8_t(envelope & 0xFF);
    r[12] = std::uint8_t(envelope >> 8);
    if (state.envelopeSlideCounter > 0 && --state.envelopeSlideCounter == 0) {
        state.envelopeSlideCounter = state.envelopeSlideDelay;
        state.envelopeSlide = std::int16_t(state.envelopeSlide + state.envelopeSlideStep);
    }
    ++state.frame;
    return true;
}

} // namespace

bool pt3Frame(const Pt3Module& module, Pt3State& state, AyRegisterFrame& registers) {
    return runFrame(module, state, registers, true);
}

// Walks rows until a failure, the wrap to the loop position, or kMaxPassFrames. A loop at position
// 0 starts at frame 0 because the song begins there.
AyTiming pt3Timing(const Pt3Module& module) {
    AyTiming timing;
    Pt3State state;
    pt3Init(module, state);
    if (module.loopPosition == 0)
        timing.loopFrame = 0;
    AyRegisterFrame registers;
    for (std::uint32_t done = 0; done < kMaxPassFrames; ++done) {
        const int before = state.position;
        // frames is `done`, so the frame that wrapped or failed is not counted.
        if (!runFrame(module, state, registers, false) || state.wrapped) {
            timing.frames = done;
            return timing;
        }
        // loopFrame is the first frame that enters the loop position from another position. If
        // that happens on the 300th call, it is 299, the frames run before it.
        if (state.position != before && state.position == module.loopPosition &&
            timing.loopFrame < 0)
            timing.loopFrame = std::int32_t(done);
    }
    timing.frames = kMaxPassFrames;
    return timing;
}

} // namespace telmira::player
