/*
 * Times decoding, writing and formatting of GDF2 records, and the splitting of delimited rows, on
 * synthetic data. The decoding and writing benchmarks share one schema, parsed once from
 * kDefinition, and take their rows from makeLine, whose columns have to agree with it. The
 * formatting benchmarks build their record types by hand and hand them to formatRecords. main has
 * to settle the file size before the benchmarks run, because the big file is generated once, on
 * first use.
 */
#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Records.h"
#include "datareaders/Gdf2Writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

// Decoding speed of GDF2 data with 30-element array fields, the layout of airborne EM
// inversion products. The big-file benchmark generates its DAT (1024 MB by default) in a private
// temporary folder: pass --gdf2-mb=N or set TESSARON_BENCH_GDF2_MB to change the size.

namespace {

// In units of 1024 * 1024 bytes. generatedFile reads it on its first call, so a later change has
// no effect.
std::int64_t g_fileMegabytes = 1024;

// Nine single values and four arrays of 30 make 129 values in a row of 1730 characters. Any change
// to a width, order or repeat count here needs the same change in the printf formats of makeLine.
const char* kDefinition =
    "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\n"
    "DEFN 1 ST=RECD,RT=;GA_Project:I10\n"
    "DEFN 2 ST=RECD,RT=;Job_No:I10\n"
    "DEFN 3 ST=RECD,RT=;Fiducial:F15.2\n"
    "DEFN 4 ST=RECD,RT=;DATETIME:F18.10:UNIT=days\n"
    "DEFN 5 ST=RECD,RT=;LINE:I10\n"
    "DEFN 6 ST=RECD,RT=;Easting:F12.2:NULL=-9999999.99,UNIT=m\n"
    "DEFN 7 ST=RECD,RT=;NORTH:F15.2:NULL=-9999999999.99,UNIT=m\n"
    "DEFN 8 ST=RECD,RT=;DTM_AHD:F10.2:NULL=-99999.99\n"
    "DEFN 9 ST=RECD,RT=;DOI:F10.2:NULL=-99999.99,UNIT=m\n"
    "DEFN 10 ST=RECD,RT=;Elev:30F12.2:NULL=-9999999.99,UNIT=m\n"
    "DEFN 11 ST=RECD,RT=;Con:30F15.5:NULL=-9999999.99999,UNIT=mS/m\n"
    "DEFN 12 ST=RECD,RT=;Con_doi:30F15.5:NULL=-9999999.99999,UNIT=mS/m\n"
    "DEFN 13 ST=RECD,RT=;RUnc:30E12.4:NULL=-999999.999;END DEFN\n";

// Builds one row without a line ending. The index shifts the fiducial, time, line and position,
// while the generator supplies the conductivities, so the same seed and index give the same row.
std::string makeLine(std::mt19937_64& random, int index)
{
    std::uniform_real_distribution<double> conductivity(0.01, 500.0);
    // Just large enough: the first group is 10 + 10 + 15 + 18 + 10 = 63 characters plus the
    // terminator. A wider group would be cut short by snprintf and shift the columns after it.
    char buffer[64];
    std::string line;
    std::snprintf(buffer, sizeof(buffer), "%10d%10d%15.2f%18.10f%10d", 1288, 10013, 3621109.0 + index * 0.5,
                  42655.91 + index * 1e-5, 112601 + index % 7);
    line += buffer;
    std::snprintf(buffer, sizeof(buffer), "%12.2f%15.2f%10.2f%10.2f", 948001.6 + index, 7035223.1 - index, 354.1, 332.52);
    line += buffer;
    for (int i = 0; i < 30; ++i) {
        std::snprintf(buffer, sizeof(buffer), "%12.2f", 354.1 - i * 20.0);
        line += buffer;
    }
    for (int i = 0; i < 30; ++i) {
        std::snprintf(buffer, sizeof(buffer), "%15.5f", conductivity(random));
        line += buffer;
    }
    for (int i = 0; i < 30; ++i) {
        // The last five of the 30 values hold the null value that kDefinition gives for Con_doi,
        // so decoding meets nulls as well as numbers.
        if (i >= 25)
            std::snprintf(buffer, sizeof(buffer), "%15.5f", -9999999.99999);
        else
            std::snprintf(buffer, sizeof(buffer), "%15.5f", conductivity(random));
        line += buffer;
    }
    for (int i = 0; i < 30; ++i) {
        std::snprintf(buffer, sizeof(buffer), "%12.4E", conductivity(random) / 1000.0);
        line += buffer;
    }
    return line;
}

// Parses the schema on the first call and returns the same object afterwards. The callers share
// it, so a change made through the reference would reach all of them.
gdf2::Definition& definition()
{
    static gdf2::Definition parsed = [] {
        gdf2::Definition d;
        d.parseDefnText(kDefinition);
        return d;
    }();
    return parsed;
}

// Owns the temporary folder, so the generated file lasts as long as this object and is deleted
// with it.
struct GeneratedFile {
    QTemporaryDir dir;
    std::string path;
    // Counts the data rows with their line endings, but not the COMM line at the head of the file.
    std::int64_t bytes = 0;
};

// Generates the file on the first call and keeps it until the program exits. BM_DecodeGdf2File
// calls it before its loop, so the generation is not timed.
const GeneratedFile& generatedFile()
{
    static const std::unique_ptr<GeneratedFile> file = [] {
        auto generated = std::make_unique<GeneratedFile>();
        generated->path = generated->dir.filePath("bench.dat").toStdString();
        std::mt19937_64 random(42);
        // Only 512 rows are formatted, and the block is then written repeatedly. This makes a
        // large file quick to produce, at the price of rows that repeat.
        std::string block;
        for (int i = 0; i < 512; ++i)
            block += makeLine(random, i) + "\r\n";
        std::ofstream out(generated->path, std::ios::binary);
        out << "COMM generated benchmark data\r\n";
        const std::int64_t target = g_fileMegabytes * 1024 * 1024;
        std::int64_t written = 0;
        // Whole blocks are written, so the file ends a little past the target. With 1732 bytes a
        // row a block has 886784 bytes, and 1024 MB takes 1211 blocks or 620032 rows.
        while (written < target) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            written += static_cast<std::int64_t>(block.size());
        }
        // Flushes the buffered rows before the decoder opens the file by its path.
        out.close();
        generated->bytes = written;
        return generated;
    }();
    return *file;
}

void BM_DecodeGdf2File(benchmark::State& state)
{
    const GeneratedFile& file = generatedFile();
    std::int64_t records = 0;
    double checksum = 0.0;
    for (auto _ : state) {
        // A new decoder for each pass, so its construction is part of the measured time.
        gdf2::RecordDecoder decoder(definition());
        gdf2::openDataFile(decoder, file.path, [&](const gdf2::Record& record) {
            ++records;
            // Reading one value of each record makes the decoded data count. std::get throws if
            // that value is not a double.
            const auto it = record.values.find("Con");
            if (it != record.values.end())
                checksum += std::get<double>(it->second[0]);
            return true;
        });
    }
    benchmark::DoNotOptimize(checksum);
    state.SetBytesProcessed(state.iterations() * file.bytes);
    // records adds up over all passes, so the division gives the count for one pass through the
    // file.
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(file.bytes) / (1024.0 * 1024.0);
}
// The number of passes is fixed because each one reads the whole file.
BENCHMARK(BM_DecodeGdf2File)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DecodeGdf2Line(benchmark::State& state)
{
    std::mt19937_64 random(7);
    const std::string line = makeLine(random, 1);
    // Rows from makeLine start directly with the project number and carry no record type prefix,
    // so they are decoded as the default type.
    const gdf2::RecordType& type = *definition().defaultRecordType();
    gdf2::RecordDecoder decoder(definition());
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decodeLine(type, line));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_DecodeGdf2Line);

void BM_WriteGdf2Records(benchmark::State& state)
{
    // This copy lives for the whole function, so the pointer given to each DatWriter stays valid.
    gdf2::RecordType type = *definition().defaultRecordType();
    std::mt19937_64 random(3);
    const std::string line = makeLine(random, 1);
    gdf2::RecordDecoder decoder(definition());
    const gdf2::Record record = decoder.decodeLine(type, line);
    QTemporaryDir dir;
    const std::string path = dir.filePath("write.dat").toStdString();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // The writer is set up anew on the same path in each pass, so opening and finishing the
        // file are timed with the 1000 records.
        gdf2::DatWriter writer(path, &type);
        for (int i = 0; i < 1000; ++i)
            writer.writeRecord(record.values);
        writer.finish();
        // Worked out rather than measured: the length of the source row plus two bytes for the
        // line ending, 1,732,000 bytes a pass.
        bytes += static_cast<std::int64_t>(line.size() + 2) * 1000;
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteGdf2Records)->Unit(benchmark::kMillisecond);

// Gives F fields the form F16.6 and other types 16.8. Callers that need another width or precision
// change the returned field.
gdf2::Field repeatedField(const std::string& name, gdf2::FormatType type, int repeat)
{
    gdf2::Field field;
    field.name = name;
    field.type = type;
    field.width = 16;
    field.decimals = type == gdf2::FormatType::F ? 6 : 8;
    field.repeat = repeat;
    field.nullValue = "-99999";
    return field;
}

// Renders records of `type` from one set of values a field, as the export's threads do.
void formatRecords(benchmark::State& state, const gdf2::RecordType& type,
                   const std::vector<std::vector<gdf2::Value>>& values)
{
    // Fields and columns are matched by position, so values must follow the order of type.fields.
    // The pointers refer to the caller's vectors, which must not be resized during the run.
    std::vector<const std::vector<gdf2::Value>*> fields;
    std::int64_t count = 0;
    for (const auto& column : values) {
        fields.push_back(&column);
        count += std::int64_t(column.size());
    }
    gdf2::RecordFormatter formatter(&type);
    std::string text;
    for (auto _ : state) {
        // Emptying the string before each append leaves exactly one record in it after the loop,
        // which is what the byte count below relies on.
        text.clear();
        formatter.append(fields, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

// Records as a GDF export writes them: TEM decays and conductivities the project keeps in single
// precision, in exponent fields of ten significant digits (E16.8), 30 values a field.
void BM_FormatGdf2ExponentFields(benchmark::State& state)
{
    gdf2::RecordType type;
    std::vector<std::vector<gdf2::Value>> values;
    std::mt19937_64 random(11);
    // A uniform exponent spreads the values evenly over nine decades, from 1e-6 to 1e3. A uniform
    // value would fall almost entirely in the top decades.
    std::uniform_real_distribution<double> decade(-6.0, 3.0);
    for (int f = 0; f < 4; ++f) {
        type.fields.push_back(repeatedField(std::string("F").append(std::to_string(f)), gdf2::FormatType::E, 30));
        std::vector<gdf2::Value> column;
        // The trip through float leaves a double with a long decimal tail, as 0.1 becomes
        // 0.100000001490116, so the formatter has real rounding to do.
        for (int i = 0; i < 30; ++i)
            column.emplace_back(double(float(std::pow(10.0, decade(random)))));
        values.push_back(std::move(column));
    }
    formatRecords(state, type, values);
}
BENCHMARK(BM_FormatGdf2ExponentFields);

// A whole record of a survey's GDF export: line label, station, fiducial and position, 30 CDI
// conductivities (E16.8) and depths (F16.6), 6 auxiliary fields (F16.6) and three 30-window
// decays (E16.8).
void BM_FormatGdf2ExportRecord(benchmark::State& state)
{
    gdf2::RecordType type;
    std::vector<std::vector<gdf2::Value>> values;
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> decade(-6.0, 3.0);
    std::uniform_real_distribution<double> metres(0.0, 7200000.0);
    gdf2::Field line;
    line.name = "LINE";
    line.type = gdf2::FormatType::A;
    line.width = 16;
    type.fields.push_back(line);
    values.push_back({std::string("500010")});
    gdf2::Field fid;
    fid.name = "LINDEX";
    fid.type = gdf2::FormatType::I;
    fid.width = 8;
    type.fields.push_back(fid);
    values.push_back({std::int64_t(1234)});
    for (const char* name : {"STN", "EAST", "NORTH", "RL"}) {
        gdf2::Field field = repeatedField(name, gdf2::FormatType::F, 1);
        field.width = 14;
        field.decimals = 3;
        type.fields.push_back(field);
        // Rounds to quarter metres, so 1234.56 becomes 1234.5 and three decimals show the value
        // exactly.
        values.push_back({std::round(metres(random) * 4.0) / 4.0});
    }
    // Adds a field and its column together, which keeps the two lists in step. F values run from 0
    // to 7200, the others over the nine decades. The finished record has 162 values.
    const auto add = [&](const std::string& name, gdf2::FormatType kind, int repeat) {
        type.fields.push_back(repeatedField(name, kind, repeat));
        std::vector<gdf2::Value> column;
        for (int i = 0; i < repeat; ++i)
            column.emplace_back(kind == gdf2::FormatType::F ? double(float(metres(random) / 1000.0))
                                                            : double(float(std::pow(10.0, decade(random)))));
        values.push_back(std::move(column));
    };
    add("CDI_COND", gdf2::FormatType::E, 30);
    add("CDI_DEPTH", gdf2::FormatType::F, 30);
    for (const char* name : {"DOI", "MAGTMI", "RESIDUAL", "TXCURRENT", "TXHEIGHT", "ALT"})
        add(name, gdf2::FormatType::F, 1);
    for (const char* name : {"X", "Y", "Z"})
        add(name, gdf2::FormatType::E, 30);
    formatRecords(state, type, values);
}
BENCHMARK(BM_FormatGdf2ExportRecord);

// Arguments: 0 a plain comma row, 1 a row with a quoted field, 2 a blank-separated row.
void BM_SplitDelimitedLine(benchmark::State& state)
{
    const bool blank = state.range(0) == 2;
    QString line;
    // Three blanks separate the fields of the blank-separated row, so a run of blanks has to count
    // as one delimiter. The last of the 40 fields gets no separator, which is why the quoted field
    // brings its own comma.
    for (int i = 0; i < 40; ++i)
        line += QString::number(1000.0 + i * 0.125, 'f', 3) + (i == 39 ? "" : (blank ? "   " : ","));
    if (state.range(0) == 1)
        line += ",\"quoted, text\"";
    const QChar delimiter = blank ? QLatin1Char(' ') : QLatin1Char(',');
    for (auto _ : state)
        benchmark::DoNotOptimize(qirdata::splitDelimitedLine(line, delimiter));
    // size() counts UTF-16 units, which for this ASCII text is the number of characters, not the
    // bytes held in memory.
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_SplitDelimitedLine)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv)
{
    // The environment is read first, so the command line option overrides it. Text that is not a
    // number gives 0 from atoll and is raised to 1.
    if (const char* env = std::getenv("TESSARON_BENCH_GDF2_MB"))
        g_fileMegabytes = std::max<std::int64_t>(1, std::atoll(env));
    // Removes the size option from argv in place, because the check for unrecognised arguments
    // below would reject it. kept never passes i, so no argument is overwritten before it is read.
    // With "--gdf2-mb=64 --benchmark_filter=X", the filter moves to argv[1] and argc becomes 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gdf2-mb=", 10) == 0)
            g_fileMegabytes = std::max<std::int64_t>(1, std::atoll(argv[i] + 10));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
