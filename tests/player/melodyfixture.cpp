/*
 * Builds small melody files in memory for the player tests. SongBuilder records each event as a
 * list of ops, which are tree symbols or raw bit fields, and every event starts with the delay
 * collected by wait(). build() turns those ops into a packed song. For each tree that is used, it
 * makes a balanced code over the sorted distinct symbols, then writes a zeroed header, the bit
 * stream and each tree's data, and fills a four-byte descriptor per tree. melodyFile lays out a
 * size word, 13-byte instrument entries and the waves with their terminators, then appends the
 * song.
 */
#include "tests/player/melodyfixture.h"

#include "base/zavrastream.h"
#include "player/melodyfile.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace telmira::player::test {

namespace {

// Pairs the decoder-side tree arrays with the bit path each symbol's leaf got, so build() can
// encode a symbol by lookup.
struct Tree {
    zavra::HuffmanTree data;
    std::map<std::uint32_t, std::vector<bool>> codes;
};

// Preorder numbering keeps the root at node 0. `symbols` holds at least two.
std::uint16_t buildNode(Tree& tree, const std::vector<std::uint32_t>& symbols, std::size_t lo,
                        std::size_t hi, const std::vector<bool>& path) {
    // The node's index is the count of nodes made so far. The node is appended before recursing,
    // so the root gets 0 and every descendant a higher index.
    const auto node = static_cast<std::uint16_t>(tree.data.right.size());
    tree.data.right.push_back(0);
    tree.data.left.push_back(0);
    tree.data.rightLeaf.push_back(0);
    tree.data.leftLeaf.push_back(0);
    // Splits [lo, hi) so the left side gets the smaller half. With five symbols, mid is 2: two go
    // left and three go right.
    const std::size_t mid = (lo + hi) / 2;
    // Fills one child. A range of one symbol becomes a leaf holding the symbol itself, and that
    // symbol's code is the path plus the branch bit (false left, true right). A longer range
    // becomes a child node, referred to by its index.
    const auto side = [&](std::size_t from, std::size_t to, bool right) {
        std::vector<bool> code = path;
        code.push_back(right);
        std::uint16_t value;
        std::uint8_t leaf = 0;
        if (to - from == 1) {
            value = static_cast<std::uint16_t>(symbols[from]);
            leaf = 1;
            tree.codes[symbols[from]] = code;
        } else {
            value = buildNode(tree, symbols, from, to, code);
        }
        (right ? tree.data.right : tree.data.left)[node] = value;
        (right ? tree.data.rightLeaf : tree.data.leftLeaf)[node] = leaf;
    };
    side(lo, mid, false);
    side(mid, hi, true);
    return node;
}

} // namespace

// Writes the delay prefix, then the event type, in one of three forms. With no delay it is a
// single 0 bit. A delay of 1..255 is a 1 bit plus a delay symbol. A longer delay is a 0 bit, the
// long-delay type symbol, 4 raw high bits and the low byte as a delay symbol; for 300 that is raw
// 1 and delay 44. Only 12 bits of delay survive.
void SongBuilder::type(std::uint8_t t) {
    if (pending_ == 0) {
        raw(0, 1);
    } else if (pending_ < 256) {
        raw(1, 1);
        symbol(zavra::kDelayTree, pending_);
    } else {
        raw(0, 1);
        symbol(zavra::kTypeTree, zavra::kLongDelaySymbol);
        raw((pending_ >> 8) & 15, 4);
        symbol(zavra::kDelayTree, pending_ & 255);
    }
    // Cleared so the delay belongs to this one event only.
    pending_ = 0;
    symbol(zavra::kTypeTree, t);
}

SongBuilder& SongBuilder::wait(std::uint32_t ticks) {
    // Waits add up: wait(200).wait(100) puts 300 ticks before the next event.
    pending_ += ticks;
    return *this;
}

SongBuilder& SongBuilder::noteOn(std::uint8_t key, std::uint8_t voice, std::uint8_t instrument,
                                 std::uint8_t velocity, std::uint8_t volume) {
    type(key);
    symbol(zavra::kVoiceTree, voice);
    symbol(zavra::kInstrumentTree, instrument);
    symbol(zavra::kVelocityTree, velocity);
    symbol(zavra::kVolumeTree, volume);
    return *this;
}

SongBuilder& SongBuilder::noteOff(std::uint8_t voice) {
    // The voice is folded into the type symbol, so no voice field follows.
    type(static_cast<std::uint8_t>(zavra::type::kNoteOff + voice));
    return *this;
}

SongBuilder& SongBuilder::setTiming(std::uint16_t samplesPerTick) {
    type(zavra::type::kSetTim);
    // Writes samplesPerTick plus 256 as 16 raw bits, so 35 goes out as 291. The sum wraps at 16
    // bits.
    raw((samplesPerTick + 256u) & 0xFFFF, 16);
    return *this;
}

SongBuilder& SongBuilder::setPitch(std::uint8_t voice, std::uint16_t pitch) {
    type(zavra::type::kSetPch);
    symbol(zavra::kVoiceTree, voice);
    symbol(zavra::kPitchTree, pitch);
    return *this;
}

SongBuilder& SongBuilder::changePitch(std::uint8_t voice, std::int8_t change) {
    type(zavra::type::kDeltaP);
    symbol(zavra::kVoiceTree, voice);
    // The signed change is stored as its byte, so -3 becomes symbol 253.
    symbol(zavra::kPitchChangeTree, static_cast<std::uint8_t>(change));
    return *this;
}

SongBuilder& SongBuilder::setVolume(std::uint8_t voice, std::uint8_t volume) {
    type(zavra::type::kSetVol);
    symbol(zavra::kVoiceTree, voice);
    symbol(zavra::kVolumeTree, volume);
    return *this;
}

SongBuilder& SongBuilder::end() {
    type(zavra::type::kEnd);
    return *this;
}

std::vector<std::uint8_t> SongBuilder::build(std::uint8_t masterVolume) const {
    std::array<Tree, zavra::kTreeCount> trees;
    for (unsigned t = 0; t < zavra::kTreeCount; ++t) {
        std::set<std::uint32_t> used;
        for (const Op& op : ops_)
            if (op.tree == static_cast<int>(t))
                used.insert(op.value);
        if (used.empty())
            continue;
        // A tree needs at least two leaves, so a lone symbol gets a partner: 0 if the symbol is
        // not 0, else 1.
        if (used.size() == 1)
            used.insert(*used.begin() == 0 ? 1 : 0);
        // std::set iterates in ascending order, so smaller symbols get the left-hand codes.
        const std::vector<std::uint32_t> symbols(used.begin(), used.end());
        trees[t].data.wide = t == zavra::kPitchTree;
        buildNode(trees[t], symbols, 0, symbols.size(), {});
    }
    // The header is zero-filled. The descriptor slots stay zero for trees that are not present and
    // are filled after the stream.
    std::vector<std::uint8_t> bytes(zavra::kStreamStart, 0);
    bytes[1] = zavra::kFormatByte1;
    bytes[2] = masterVolume;
    {
        std::vector<std::uint8_t> stream;
        zavra::BitWriter writer(stream);
        for (const Op& op : ops_) {
            // Raw ops write their own width. Symbol ops write the code path, and every symbol has
            // one because the trees were built from these same ops.
            if (op.tree < 0)
                writer.bits(op.value, op.bits);
            else
                for (const bool b : trees[static_cast<std::size_t>(op.tree)].codes.at(op.value))
                    writer.bit(b);
        }
        bytes.insert(bytes.end(), stream.begin(), stream.end());
    }
    for (unsigned t = 0; t < zavra::kTreeCount; ++t) {
        const zavra::HuffmanTree& tree = trees[t].data;
        if (!tree.present())
            continue;
        // The tree's data starts here. Its offset is counted from kDescriptorBase and stored high
        // byte first in the tree's four-byte slot.
        const std::size_t offset = bytes.size() - zavra::kDescriptorBase;
        const std::size_t d = zavra::kDescriptorBase + 4 * t;
        bytes[d] = static_cast<std::uint8_t>(offset >> 8);
        bytes[d + 1] = static_cast<std::uint8_t>(offset);
        bytes[d + 2] = static_cast<std::uint8_t>(tree.nodes());
        // The low bits hold the bitmap length for the node count. The wide flag is set only for
        // the pitch tree.
        bytes[d + 3] = static_cast<std::uint8_t>(zavra::bitmapLength(tree.nodes()) |
                                                 (tree.wide ? zavra::kWideValuesFlag : 0));
        const auto data = zavra::encodeTreeData(tree);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

std::vector<std::uint8_t> melodyFile(const std::vector<Instrument>& instruments,
                                     const std::vector<Wave>& waves,
                                     const std::vector<std::uint8_t>& song) {
    // Stores v little-endian in four bytes at position at.
    const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Four-byte size word plus one zeroed 13-byte entry per instrument; the waves follow.
    std::vector<std::uint8_t> bytes(4 + 13 * instruments.size(), 0);
    std::vector<std::uint32_t> offsets;
    for (const Wave& w : waves) {
        // Absolute file offset of each wave's first sample, which the entries point to.
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
        // A fixed-pitch terminator is three bytes: 0, then bits 16..23 and 8..15 of loop*256. A
        // loop of -2 gives 0, 0xFF, 0xFE.
        if (w.fixedPitch) {
            const std::uint32_t value = static_cast<std::uint32_t>(w.loop * 256);
            bytes.push_back(0);
            bytes.push_back(static_cast<std::uint8_t>(value >> 16));
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        } else {
            // The other form is the marker followed by loop's low three bytes, little-endian;
            // -1024 gives 00 FC FF.
            bytes.insert(bytes.end(), std::begin(kLongTerminatorMarker),
                         std::end(kLongTerminatorMarker));
            const auto value = static_cast<std::uint32_t>(w.loop);
            for (int i = 0; i < 3; ++i)
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    // The size word holds the length so far, which is where the song will begin.
    put32(bytes, 0, static_cast<std::uint32_t>(bytes.size()));
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const Instrument& in = instruments[i];
        const std::size_t at = 4 + 13 * i;
        // Bit 0x08 comes from the wave: it is set only when the instrument's wave is not
        // fixed-pitch.
        std::uint8_t flags = in.flags & ~0x08;
        if (in.wave >= 0 && !waves[static_cast<std::size_t>(in.wave)].fixedPitch)
            flags |= 0x08;
        // The eight fields fill bytes 0..7 of the entry. Byte 8 stays zero and bytes 9..12 receive
        // the wave offset.
        const std::uint8_t entry[8] = {flags,      in.sustain,    in.velocityToAttack,
                                       in.attack,  in.keyToDecay, in.decay,
                                       in.release, in.originNote};
        std::copy(std::begin(entry), std::end(entry), bytes.begin() + static_cast<long>(at));
        put32(bytes, at + 9, in.wave >= 0 ? offsets[static_cast<std::size_t>(in.wave)] : 0);
    }
    bytes.insert(bytes.end(), song.begin(), song.end());
    return bytes;
}

} // namespace telmira::player::test
