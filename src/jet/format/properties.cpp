/*
 * Parses a property blob into blocks of named, typed values. After the magic, the blob is a run of
 * parts that each give their own length: names parts add to one shared list, and object, column
 * and index parts become blocks whose properties point into that list by number, so names must
 * come before the blocks that use them. Each part and each property gets its own bounded cursor,
 * which keeps a wrong inner length from reading into its neighbour.
 */
#include "jet/format/properties.h"

#include "jet/format/checked_bytes.h"
#include "jet/format/text.h"

#include <cstring>

namespace jet::format {

namespace {

constexpr char kJet4Magic[4] = {'M', 'R', '2', '\0'};
constexpr char kJet3Magic[4] = {'K', 'K', 'D', '\0'};
constexpr std::uint16_t kNamesChunk = 0x0080;
constexpr std::size_t kChunkHeaderSize = 6;    // u32 length, u16 kind
constexpr std::size_t kBlockHeaderMinimum = 6; // u32 length, u16 name length
constexpr std::size_t kPropertyHeaderSize = 8; // u16 length, flags, type, u16 name, u16 size
constexpr std::size_t kPropertyTypeOffset = 3;
constexpr std::size_t kPropertyNameOffset = 4;
constexpr std::size_t kPropertyValueLengthOffset = 6;

// Reads within one part of the blob, failing on anything past its end.
auto cursor(std::span<const std::uint8_t> bytes) {
    // The label completes the message: "a name" gives "have a name that runs past its end".
    return CheckedBytes(bytes, [](const char* what) {
        return PropertyFault(std::string("have ") + what + " that runs past its end");
    });
}

std::string decodeName(std::span<const std::uint8_t> raw, bool jet3, const CodePage& codePage) {
    std::string name;
    if (jet3)
        codePage.append(name, raw);
    else
        appendUtf16le(name, raw);
    return name;
}

} // namespace

std::vector<PropertyBlock> parseProperties(std::span<const std::uint8_t> blob, bool jet3,
                                           const CodePage& codePage) {
    const auto all = cursor(blob);
    // The caller's jet3 flag decides which magic is accepted; the slice fails first on a blob
    // under four bytes.
    if (std::memcmp(all.slice(0, 4, "a header").data(), jet3 ? kJet3Magic : kJet4Magic, 4) != 0)
        throw PropertyFault("do not start as a property list does");
    std::vector<std::string> names;
    std::vector<PropertyBlock> blocks;
    for (std::size_t at = 4; at < blob.size();) {
        const std::uint32_t length = all.u32(at, "a part");
        // The length counts the header too. Without this minimum, a length of 0 would leave the
        // loop at the same place for good.
        if (length < kChunkHeaderSize)
            throw PropertyFault("have a part shorter than its header");
        const std::uint16_t kind = all.u16(at + 4, "a part");
        const auto chunk = cursor(all.slice(at, length, "a part"));
        // Moves on before the kind is looked at, so that both continues below land on the next
        // part.
        at += length;
        if (kind == kNamesChunk) {
            for (std::size_t n = kChunkHeaderSize; n < length;) {
                const std::uint16_t size = chunk.u16(n, "a name");
                names.push_back(decodeName(chunk.slice(n + 2, size, "a name"), jet3, codePage));
                // Sizes are in bytes: a two-letter Jet4 name has size 4 and takes 6 with its
                // prefix.
                n += 2 + std::size_t{size};
            }
            continue;
        }
        if (kind != static_cast<std::uint16_t>(PropertyBlock::Kind::Object) &&
            kind != static_cast<std::uint16_t>(PropertyBlock::Kind::Column) &&
            kind != static_cast<std::uint16_t>(PropertyBlock::Kind::Index))
            continue;
        PropertyBlock block;
        block.kind = static_cast<PropertyBlock::Kind>(kind);
        const std::uint32_t header = chunk.u32(kChunkHeaderSize, "a block header");
        const std::uint16_t nameSize = chunk.u16(kChunkHeaderSize + 4, "a block header");
        // The header length counts its own six bytes: a name of 10 bytes needs at least 16.
        if (header < kBlockHeaderMinimum + nameSize)
            throw PropertyFault("have a block header shorter than its name");
        block.name = decodeName(
            chunk.slice(kChunkHeaderSize + kBlockHeaderMinimum, nameSize, "a block name"), jet3,
            codePage);
        // Starts where the header says it ends, not where the name does, so extra header bytes are
        // skipped.
        for (std::size_t p = kChunkHeaderSize + std::size_t{header}; p < length;) {
            const std::uint16_t size = chunk.u16(p, "a property");
            // As with parts, the minimum keeps the loop moving forward.
            if (size < kPropertyHeaderSize)
                throw PropertyFault("have a property shorter than its header");
            const auto property = cursor(chunk.slice(p, size, "a property"));
            p += size;
            const std::uint16_t nameIndex = property.u16(kPropertyNameOffset, "a property");
            // Numbers count from 0 across all names parts read so far.
            if (nameIndex >= names.size())
                throw PropertyFault("name a property by number " + std::to_string(nameIndex) +
                                    " of " + std::to_string(names.size()));
            const std::uint16_t valueSize = property.u16(kPropertyValueLengthOffset, "a property");
            block.properties.push_back(
                {names[nameIndex], property.slice(kPropertyTypeOffset, 1, "a property")[0],
                 property.slice(kPropertyHeaderSize, valueSize, "a property value")});
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

} // namespace jet::format
