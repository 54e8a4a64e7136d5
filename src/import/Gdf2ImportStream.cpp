#include "import/Gdf2ImportStream.h"

#include "datareaders/Gdf2Records.h"
#include "import/ImportLogging.h"
#include "import/SourceColumns.h"


#include <exception>
#include <string>
#include <string_view>

namespace qirdata {

namespace {

bool isBlank(std::string_view text)
{
    for (const char c : text) {
        if (!gdf2::detail::isCSpace(c))
            return false;
    }
    return true;
}

}  // namespace

Gdf2StreamResult streamGdf2Rows(const gdf2::Definition& definition, const DataRecordLayout& layout,
                                const QString& sourcePath, const ImportRowSink& sink,
                                const std::function<bool()>& flush)
{
    Gdf2StreamResult result;
    const std::string recordType = layout.recordType.toStdString();
    RecordTokenizer tokenizer(layout);
    QStringList tokens;
    int rowNumber = 1;
    bool goOn = true;

    // Records of other types keep their place in the numbering.
    const auto visit = [&](const gdf2::Record& record) {
        ++result.recordsSeen;
        const bool matches = recordType.empty() ? isBlank(record.recordType)
                                                : gdf2::detail::equalsIgnoringAsciiCase(record.recordType, recordType);
        if (!matches) {
            ++rowNumber;
            return true;
        }
        ++result.recordsMatched;
        tokenizer.fill(record, tokens);
        if (!sink(tokens, rowNumber)) {
            goOn = false;
            return false;
        }
        ++rowNumber;
        return true;
    };

    bool completed = false;
    try {
        gdf2::RecordDecoder decoder(definition);
        completed = gdf2::openDataFile(decoder, toNativeFilePath(sourcePath), visit);
    } catch (const std::exception& e) {
        result.end = Gdf2StreamResult::End::Failed;
        result.error = QStringLiteral("Failed to parse data file %1: %2")
                           .arg(sourcePath, QString::fromUtf8(e.what()));
        return result;
    }
    if (!goOn) {
        result.end = Gdf2StreamResult::End::Stopped;
        return result;
    }
    if (flush && !flush()) {
        result.end = Gdf2StreamResult::End::Stopped;
        return result;
    }
    if (!completed) {
        result.end = Gdf2StreamResult::End::Failed;
        result.error = QStringLiteral("Import halted before completing data stream");
        return result;
    }
    logImportInfo(QStringLiteral("Processed %1 GDF2 records (%2 matched target type)")
                      .arg(result.recordsSeen)
                      .arg(result.recordsMatched));
    return result;
}

}  // namespace qirdata
