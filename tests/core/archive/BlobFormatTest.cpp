/*
 * Pins down the binary form of a line: what is written, what is read back, and which error each
 * kind of damage gives. Payloads go through serialize() and come back through parseLineBlob(),
 * while damaged blobs also go to parseLineBlobToLine(), which must agree on result and error code.
 * Damage meant for the parser is applied through withParts() or pokeHeader(), which renew the
 * checksum, as the blob would otherwise be refused for its checksum before the defect counts. The
 * remaining tests cover the writer's refusals, the summary reader and the checksum function.
 */
#include "core/archive/ArchiveError.h"
#include "ArchiveTestSupport.h"

#include <QBuffer>

#include <algorithm>
#include <functional>
#include <optional>

using namespace archivetest;

namespace {

struct RoundTripCase {
    // Becomes part of the test's name, so it must be unique in the table and use letters, digits
    // and underscores only.
    const char* name;
    // A function, so that the payload is built when its test runs and not during static
    // initialisation.
    std::function<ar::LinePayload()> make;
};

const RoundTripCase kRoundTrips[] = {
    {"empty_line",
     [] {
         ar::LinePayload p;
         // Even the emptiest line needs an id, because the writer refuses one without.
         p.lineId = "E";
         return p;
     }},
    {"nan_statistics",
     [] {
         ar::LinePayload p;
         p.lineId = "N";
         ar::StationPayload& s = p.stations.emplace_back();  // every value NaN
         // One conductivity with no depth breaks: the two arrays of a set may differ in length.
         s.cdiLayers.push_back({{std::numeric_limits<float>::quiet_NaN()}, {}, 0.f});
         return p;
     }},
    {"rich", [] { return richPayload(); }},
    {"no_definition_no_acquisition_azimuth",
     [] {
         ar::LinePayload p = richPayload();
         // Leaves out each optional part at once, to show that absence is kept and does not come
         // back as a value.
         p.stationDefinition.reset();
         p.acquisitionAzimuthDegrees.reset();
         p.lineName.clear();
         return p;
     }},
    {"station_dem",
     [] {
         ar::LinePayload p = richPayload();
         p.stations[0].demElevation = 301.25;
         p.stations[2].demElevation = -12.5;  // the middle station has none
         return p;
     }},
    {"unicode_id",
     [] {
         ar::LinePayload p = richPayload("Línea 1 ✓");
         p.lineName = "Línea";
         return p;
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type. Without it, failures would print the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class BlobRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BlobRoundTrip, ParsesEqualAndReserialisesIdentically)
{
    const ar::LinePayload original = GetParam().make();
    const QByteArray blob = serialize(original);
    ar::LinePayload parsed;
    std::error_code ec;
    std::uint32_t crc = 0;
    ASSERT_TRUE(ar::parseLineBlob(blob, parsed, ec, &crc)) << ec.message();
    EXPECT_TRUE(samePayload(original, parsed));
    // The checksum handed out is the one stored 8 bytes before the end.
    EXPECT_EQ(crc, peek<std::uint32_t>(blob, blob.size() - 8));
    // Writing the parsed payload again must give the same bytes, which also catches a changed
    // order of strings or dictionary entries.
    EXPECT_EQ(serialize(parsed), blob);
}

INSTANTIATE_TEST_SUITE_P(Payloads, BlobRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlobFormat, LayoutPrefixAndTrailer)
{
    const QByteArray blob = serialize(tinyPayload());
    EXPECT_EQ(blob.left(8), QByteArray("QIRLINE1"));
    EXPECT_EQ(peek<std::uint32_t>(blob, 8), 3u);
    EXPECT_EQ(peek<std::uint32_t>(blob, 12), 32u);
    // The body is what remains without the 32-byte header and the 8-byte trailer, hence 40.
    EXPECT_EQ(peek<std::uint64_t>(blob, 24), std::uint64_t(blob.size() - 40));
    EXPECT_EQ(blob.right(4), QByteArray("QEND"));
    EXPECT_EQ(ar::supportedBlobVersion(), 3u);
}

TEST(BlobFormat, SharedTimesAreStoredOnceAndDictionariesDeduplicate)
{
    ar::LinePayload p = richPayload();
    // Brings the line to 203 stations with nothing new in them. Appending an element of the same
    // vector is allowed even when the vector has to grow.
    for (int i = 0; i < 200; ++i)
        p.stations.push_back(p.stations[1]);
    const QByteArray small = serialize(richPayload());
    const QByteArray big = serialize(p);
    // Not const, because section() returns a reference for editing.
    BlobParts parts = BlobParts::split(big);
    // The dictionaries do not grow with the stations; only STNS does.
    EXPECT_EQ(parts.section("STRS").data, BlobParts::split(small).section("STRS").data);
    EXPECT_EQ(parts.section("TCMP").data, BlobParts::split(small).section("TCMP").data);
    EXPECT_EQ(parts.section("ACHN").data, BlobParts::split(small).section("ACHN").data);
}

// The middle station is left without a DEM value, so the section has to express a gap as well as
// values.
ar::LinePayload payloadWithDem()
{
    ar::LinePayload p = richPayload();
    p.stations[0].demElevation = 301.25;
    p.stations[2].demElevation = 299.5;
    return p;
}

// The stations' DEM lies in an optional section after the stations: a line without DEM is
// written as before, and a reader that does not know the section reads everything else.
TEST(BlobFormat, StationDemIsAnOptionalSectionReadableBothWays)
{
    const BlobParts plain = BlobParts::split(serialize(richPayload()));
    ASSERT_EQ(plain.sections.size(), 6u);
    EXPECT_EQ(plain.sections.back().tag, tag("STNS"));

    const ar::LinePayload withDem = payloadWithDem();
    const QByteArray blob = serialize(withDem);
    BlobParts parts = BlobParts::split(blob);
    ASSERT_EQ(parts.sections.size(), 7u);
    EXPECT_EQ(parts.sections.back().tag, tag("SDEM"));
    EXPECT_EQ(parts.sections.back().flags, 1u) << "marked optional";
    // The six sections shared with the plain blob must be identical byte for byte, so adding DEM
    // may not disturb them.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(parts.sections[i].data, plain.sections[i].data) << i;

    // Read by this build: into the payload and straight into a line.
    core::Line line;
    std::error_code ec;
    ASSERT_TRUE(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), line, ec))
        << ec.message();
    ASSERT_EQ(line.stations.size(), 3);
    EXPECT_EQ(line.stations[0].demElevation, std::optional<double>(301.25));
    EXPECT_FALSE(line.stations[1].demElevation.has_value());
    EXPECT_EQ(line.stations[2].demElevation, std::optional<double>(299.5));

    // Read as by a build that does not know the section: it is skipped, the rest is whole.
    parts.sections.back().tag = tag("XDEM");
    ar::LinePayload older;
    ASSERT_TRUE(ar::parseLineBlob(parts.join(), older, ec)) << ec.message();
    // Equality with the plain payload also shows that no DEM value slipped in from the skipped
    // section.
    EXPECT_TRUE(samePayload(older, richPayload()));

    // And a blob written before the section existed reads with no DEM anywhere.
    core::Line before;
    const QByteArray old = serialize(richPayload());
    ASSERT_TRUE(ar::detail::parseLineBlobToLine(old.constData(), std::size_t(old.size()), before, ec));
    for (const core::Station& s : before.stations)
        EXPECT_FALSE(s.demElevation.has_value());
}

TEST(BlobFormat, DamagedDemSectionIsRefused)
{
    const QByteArray blob = serialize(payloadWithDem());
    struct Case {
        const char* name;
        std::function<void(BlobParts&)> edit;
        std::error_code expected;
    };
    // join() writes lengths that fit the edited data, so these errors come from the section's
    // content and order. Cutting 8 bytes removes one double, which leaves too little for the three
    // stations and counts as truncated, whereas 8 bytes too many count as corrupt. The rotation
    // swaps the last two sections, putting SDEM ahead of STNS.
    const Case cases[] = {
        {"count differs from the stations", [](BlobParts& p) { poke(p.section("SDEM").data, 0, std::uint32_t(2)); },
         ar::ArchiveErrc::Corrupt},
        {"values cut short", [](BlobParts& p) { p.section("SDEM").data.chop(8); }, ar::ArchiveErrc::Truncated},
        {"bytes left over", [](BlobParts& p) { p.section("SDEM").data.append(8, '\0'); }, ar::ArchiveErrc::Corrupt},
        {"before the stations",
         [](BlobParts& p) { std::rotate(p.sections.begin() + 5, p.sections.begin() + 6, p.sections.end()); },
         ar::ArchiveErrc::Corrupt},
        {"twice", [](BlobParts& p) { p.sections.push_back(p.sections.back()); }, ar::ArchiveErrc::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobParts parts = BlobParts::split(blob);
        c.edit(parts);
        const QByteArray damaged = parts.join();
        ar::LinePayload payload;
        std::error_code ec;
        EXPECT_FALSE(ar::parseLineBlob(damaged, payload, ec));
        EXPECT_EQ(ec, c.expected) << ec.message();
        core::Line line;
        // A separate code, so that the comparison below cannot pass on a value left by the first
        // reader.
        std::error_code lineEc;
        EXPECT_FALSE(ar::detail::parseLineBlobToLine(damaged.constData(), std::size_t(damaged.size()), line, lineEc));
        EXPECT_EQ(lineEc, ec);
    }
}

struct CorruptionCase {
    const char* name;
    // Gets the intact blob and returns the damaged one.
    std::function<QByteArray(const QByteArray&)> corrupt;
    std::error_code expected;  // none: parses
};

// Suits defects inside sections or in their order. A wrong section count or body length cannot be
// made this way, since join() puts both right; pokeHeader() serves for the count.
QByteArray withParts(const QByteArray& blob, const std::function<void(BlobParts&)>& edit)
{
    BlobParts parts = BlobParts::split(blob);
    edit(parts);
    return parts.join();
}

// Builds the damaging function and damages nothing yet; the test calls it later with a blob. The
// value's type is given explicitly at each use because it sets the number of bytes overwritten.
template <typename T>
std::function<QByteArray(const QByteArray&)> pokeSection(const char (&sectionTag)[5], int offset,
                                                         T value)
{
    // The returned function outlives this call, so it keeps its own copy of the tag.
    std::string t(sectionTag, 4);
    return [t, offset, value](const QByteArray& blob) {
        return withParts(blob, [&](BlobParts& parts) {
            // Changes each section with the tag. If there is none, the blob stays intact and a
            // case that expects an error fails.
            for (auto& s : parts.sections)
                if (std::memcmp(&s.tag, t.data(), 4) == 0)
                    poke(s.data, offset, value);
        });
    };
}

// Works on the whole blob, so the offset counts from its first byte. It can therefore also reach
// past the header: 32 + 8 is the length field of the first section.
template <typename T>
std::function<QByteArray(const QByteArray&)> pokeHeader(int offset, T value)
{
    return [offset, value](const QByteArray& blob) {
        QByteArray b = blob;
        poke(b, offset, value);
        // Without a new checksum, a header value that the parser accepts by mistake could still be
        // refused as a checksum mismatch.
        restampCrc(b);
        return b;
    };
}

// Offsets in the tiny payload's sections: LINE "T1","" then stationCount at 10; STNS: count,
// 4 doubles, nCdi at 36, nTem at 40, TCMP index at 44, sample count at 48, nAux at 60,
// ACHN index at 64. Strings: "" 0, "X" 1, "DEM" 2.
const CorruptionCase kCorruptions[] = {
    {"intact", [](const QByteArray& b) { return b; }, std::error_code()},
    {"eleven_bytes", [](const QByteArray& b) { return b.left(11); }, ar::ArchiveErrc::Truncated},
    {"thirty_nine_bytes", [](const QByteArray& b) { return b.left(39); }, ar::ArchiveErrc::Truncated},
    {"magic", [](const QByteArray& b) { QByteArray c = b; c[3] = 'X'; restampCrc(c); return c; },
     ar::ArchiveErrc::Corrupt},
    {"version_4", pokeHeader<std::uint32_t>(8, 4), ar::ArchiveErrc::NewerVersion},
    {"version_2", pokeHeader<std::uint32_t>(8, 2), ar::ArchiveErrc::Corrupt},
    {"header_size_16", pokeHeader<std::uint32_t>(12, 16), ar::ArchiveErrc::Corrupt},
    {"unknown_flags", pokeHeader<std::uint32_t>(16, 1), ar::ArchiveErrc::Corrupt},
    {"five_sections", pokeHeader<std::uint32_t>(20, 5), ar::ArchiveErrc::Corrupt},
    {"sixty_five_sections", pokeHeader<std::uint32_t>(20, 65), ar::ArchiveErrc::TooLarge},
    {"short_file", [](const QByteArray& b) { return b.chopped(1); }, ar::ArchiveErrc::Truncated},
    {"trailing_bytes", [](const QByteArray& b) { return b + QByteArray("x"); },
     ar::ArchiveErrc::Corrupt},
    {"trailer_tag", [](const QByteArray& b) { QByteArray c = b; c[c.size() - 1] = 'X'; return c; },
     ar::ArchiveErrc::Corrupt},
    {"trailer_crc", [](const QByteArray& b) { QByteArray c = b; c[c.size() - 8] ^= 1; return c; },
     ar::ArchiveErrc::ChecksumMismatch},
    {"body_byte_flipped", [](const QByteArray& b) { QByteArray c = b; c[c.size() - 20] ^= 0x40; return c; },
     ar::ArchiveErrc::ChecksumMismatch},
    {"section_past_body", pokeHeader<std::uint64_t>(32 + 8, 1u << 20), ar::ArchiveErrc::Truncated},
    {"section_not_consumed",
     [](const QByteArray& b) {
         // The four extra bytes are counted in the section's length, so the body still adds up and
         // the surplus shows only when LINE has been read.
         return withParts(b, [](BlobParts& p) { p.section("LINE").data.append(4, '\0'); });
     },
     ar::ArchiveErrc::Corrupt},
    {"required_section_missing",
     [](const QByteArray& b) {
         return withParts(b, [](BlobParts& p) {
             auto& s = p.section("TTIM");
             // Renamed and marked optional, the section is skipped as unknown, so the error must
             // come from TTIM being absent. The next case keeps the flags, and there the unknown
             // section is itself an error.
             s.tag = tag("XTRA");
             s.flags = 1;
         });
     },
     ar::ArchiveErrc::Corrupt},
    {"required_section_unknown",
     [](const QByteArray& b) {
         return withParts(b, [](BlobParts& p) { p.section("STRS").tag = tag("XXXX"); });
     },
     ar::ArchiveErrc::Corrupt},
    {"sections_out_of_order",
     [](const QByteArray& b) {
         // Contents, tags and lengths all stay valid; the order alone is wrong.
         return withParts(b, [](BlobParts& p) { std::swap(p.sections[2], p.sections[3]); });
     },
     ar::ArchiveErrc::Corrupt},
    {"unknown_section_flag",
     [](const QByteArray& b) {
         // Flag value 1 marks a section as optional; 2 is a bit the reader does not know and must
         // refuse.
         return withParts(b, [](BlobParts& p) { p.section("LINE").flags = 2; });
     },
     ar::ArchiveErrc::Corrupt},
    {"optional_section_skipped",
     [](const QByteArray& b) {
         return withParts(b, [](BlobParts& p) {
             // Placed between known sections, so the reader has to step over it by its length and
             // go on.
             p.sections.insert(p.sections.begin() + 1, BlobParts::Section{tag("XTRA"), 1, "abc"});
         });
     },
     std::error_code()},
    {"string_count_over_limit", pokeSection<std::uint32_t>("STRS", 0, 0x7FFFFFFF),
     ar::ArchiveErrc::TooLarge},
    {"string_count_past_end", pokeSection<std::uint32_t>("STRS", 0, 1000), ar::ArchiveErrc::Truncated},
    {"dictionary_count_over_limit", pokeSection<std::uint32_t>("TCMP", 0, (1u << 20) + 1),
     ar::ArchiveErrc::TooLarge},
    {"float_count_over_limit", pokeSection<std::uint32_t>("STNS", 48, (1u << 24) + 1),
     ar::ArchiveErrc::TooLarge},
    {"cdi_sets_over_limit", pokeSection<std::uint32_t>("STNS", 36, 257), ar::ArchiveErrc::TooLarge},
    {"tem_dictionary_index", pokeSection<std::uint32_t>("STNS", 44, 5), ar::ArchiveErrc::Corrupt},
    {"aux_dictionary_index", pokeSection<std::uint32_t>("STNS", 64, 9), ar::ArchiveErrc::Corrupt},
    {"string_index", pokeSection<std::uint32_t>("TCMP", 4, 99), ar::ArchiveErrc::Corrupt},
    {"times_key_names_no_table", pokeSection<std::uint32_t>("TCMP", 8, 2),
     ar::ArchiveErrc::Corrupt},
    {"station_count_mismatch", pokeSection<std::uint32_t>("LINE", 10, 2), ar::ArchiveErrc::Corrupt},
    {"station_count_over_limit", pokeSection<std::uint32_t>("LINE", 10, (1u << 24) + 1),
     ar::ArchiveErrc::TooLarge},
};

void PrintTo(const CorruptionCase& c, std::ostream* os) { *os << c.name; }

// Empty, but needed: TEST_P takes its parameters through a fixture class of this kind.
class BlobCorruption : public ::testing::TestWithParam<CorruptionCase> {};

TEST_P(BlobCorruption, GivesExactlyItsCode)
{
    // Each case damages a fresh tiny blob, so no case depends on another.
    const QByteArray blob = GetParam().corrupt(serialize(tinyPayload()));
    ar::LinePayload payload;
    std::error_code ec;
    const bool ok = ar::parseLineBlob(blob, payload, ec);
    // A default error code converts to false, which is how the table marks blobs that must parse.
    if (!GetParam().expected) {
        EXPECT_TRUE(ok) << ec.message();
        EXPECT_TRUE(samePayload(payload, tinyPayload()));
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(ec, GetParam().expected) << ec.message();
    }
    // The direct reader into core::Line applies the same checks.
    core::Line line;
    std::error_code lineEc;
    // Both readers must agree on success as well as on the code, so a check added to one belongs
    // in the other too.
    EXPECT_EQ(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), line, lineEc),
              ok);
    EXPECT_EQ(lineEc, ec);
}

INSTANTIATE_TEST_SUITE_P(Defects, BlobCorruption, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlobFormat, WriterRefusesWhatTheReaderWouldRefuse)
{
    struct Case {
        const char* name;
        std::function<void(ar::LinePayload&)> edit;
        // The writer reports generic errors, unlike the reader, which has codes of its own.
        std::errc expected;
    };
    // The tiny payload has a single times table, "X". A component with an empty times key is
    // looked up by its own id, so renaming it to "Q" leaves it without times. The sizes are the
    // ones the corruption table has the reader refuse: 257 sets, and (1 << 24) + 1 = 16777217
    // floats, which takes about 64 MB while that case runs.
    const Case cases[] = {
        {"empty id", [](ar::LinePayload& p) { p.lineId.clear(); }, std::errc::invalid_argument},
        {"times key names nothing",
         [](ar::LinePayload& p) { p.stations[0].temComponents[0].timesKey = "nope"; },
         std::errc::invalid_argument},
        {"component without times",
         [](ar::LinePayload& p) { p.stations[0].temComponents[0].id = "Q"; },
         std::errc::invalid_argument},
        {"duplicate times keys",
         [](ar::LinePayload& p) { p.temTimes.push_back(p.temTimes[0]); }, std::errc::invalid_argument},
        {"too many CDI sets",
         [](ar::LinePayload& p) { p.stations[0].cdiLayers.resize(257); }, std::errc::value_too_large},
        {"array too long",
         [](ar::LinePayload& p) { p.stations[0].auxChannels[0].values.resize((1u << 24) + 1); },
         std::errc::value_too_large},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case, so that an edit does not carry over to the next.
        ar::LinePayload p = tinyPayload();
        c.edit(p);
        QByteArray out;
        std::error_code ec;
        EXPECT_FALSE(ar::serializeLinePayload(p, out, ec)) << c.name;
        EXPECT_EQ(ec, c.expected) << c.name;
    }
}

TEST(BlobFormat, SummaryIsReadFromTheStartOfTheFile)
{
    const ar::LinePayload p = richPayload();
    // An optional section before LINE must be skipped by the fast reader too.
    const QByteArray blob = withParts(serialize(p), [](BlobParts& parts) {
        parts.sections.insert(parts.sections.begin(), BlobParts::Section{tag("XTRA"), 1, "zz"});
    });
    QBuffer buffer;
    buffer.setData(blob);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    ar::LineSummary s;
    std::uint32_t crc = 0;
    std::error_code ec;
    ASSERT_TRUE(ar::readLineSummary(buffer, s, crc, ec)) << ec.message();
    // Computed straight from the payload, without a blob, to check that both ways to a summary
    // agree.
    const ar::LineSummary expected = ar::summarizeLinePayload(p);
    EXPECT_EQ(crc, peek<std::uint32_t>(blob, blob.size() - 8));
    EXPECT_EQ(s.lineId, "L100");
    EXPECT_EQ(s.lineName, "Line 100");
    EXPECT_EQ(s.stationCount, 3u);
    // Counted over the whole line: 3 stations with 3 components each.
    EXPECT_EQ(s.temSeriesCount, 9u);
    EXPECT_EQ(s.temComponentNames, (std::vector<std::string>{"X", "Y", "Z"}));
    // Names come without surrounding spaces: the payload holds " Mag ".
    EXPECT_EQ(s.auxiliaryFieldNames, (std::vector<std::string>{"DEM", "Tiefe Ü", "Mag"}));
    EXPECT_EQ(s.startEasting, 500010);  // the first station has no easting
    EXPECT_EQ(s.endEasting, 500020);
    // The last station lies at 7000000 + 2 * 0.5.
    EXPECT_EQ(s.endNorthing, 7000001);
    EXPECT_EQ(s.acquisitionAzimuthDegrees, 91.5);
    EXPECT_TRUE(sameDefinition(s.stationDefinition, p.stationDefinition));
    EXPECT_EQ(s.temComponentNames, expected.temComponentNames);

    // QBuffer ignores setData() while it is open, so without this the reader would get the old
    // blob again.
    buffer.close();
    // The first call makes the damaging function and the second applies it. Version 4 is one above
    // the supported version.
    buffer.setData(pokeHeader<std::uint32_t>(8, 4)(blob));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ar::readLineSummary(buffer, s, crc, ec));
    // Comparing with std::errc tests an error condition, which also matches codes of another
    // category that are equivalent to it.
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

}  // namespace

TEST(BlobFormat, ChecksumIsTheZlibCrc32AtEveryLengthAndAlignment)
{
    // Bit by bit, as the format defines it.
    const auto reference = [](const char* data, std::size_t size) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < size; ++i) {
            // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the
            // upper 24 bits as well.
            crc ^= static_cast<unsigned char>(data[i]);
            // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is applied for set bits without a branch.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        // For no input this inverts the starting value to 0, the result expected below for length
        // 0.
        return ~crc;
    };
    // Must hold the largest offset plus the largest size: 15 + 69000 = 69015.
    std::vector<char> bytes(70000);
    // A fixed seed gives the same bytes in every run, so a reported offset and size can be
    // reproduced.
    std::uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, as the low bits of such a generator repeat after short periods.
        b = char(state >> 24);
    }
    EXPECT_EQ(ar::blobCrc32("123456789", 9), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(ar::blobCrc32(bytes.data(), 0), 0u);
    // Short and long inputs, whole and partial blocks, at every offset of a 16-byte block.
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 300; ++n)
        sizes.push_back(n);
    // Sizes just below, at and above a power of two, and larger ones that leave a remainder after
    // whole 16-byte blocks, such as 65536 + 15.
    for (std::size_t n : {1023u, 1024u, 1025u, 4096u + 48u, 65536u + 15u, 69000u})
        sizes.push_back(n);
    // Sixteen successive offsets meet each alignment once, wherever the vector's storage begins.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t n : sizes) {
            // Stops at the first mismatch; going on could report thousands of failures, as there
            // are 307 sizes at each of 16 offsets.
            ASSERT_EQ(ar::blobCrc32(bytes.data() + offset, n), reference(bytes.data() + offset, n))
                << "offset " << offset << " size " << n;
        }
    }
    // All ones and all zeros stress the folding constants differently from random bytes.
    for (char fill : {'\0', '\xff'}) {
        const std::vector<char> same(1000, fill);
        EXPECT_EQ(ar::blobCrc32(same.data(), same.size()), reference(same.data(), same.size()));
    }
}
