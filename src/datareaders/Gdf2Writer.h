#pragma once

#include "datareaders/Gdf2Records.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gdf2 {

using ValueMap = std::unordered_map<std::string, std::vector<Value>>;

std::string formatText(const Field& field);
// One field of a DEFN line: "EM_X*3:3F16.6 : EM X,UNIT=pV,NULL=-99999".
std::string fieldDefinitionText(const Field& field);

// Writes one DEFN line per field of the type, for the default record type ("RT=" left empty),
// each ending in CR LF. The file appears only once it is complete.
bool writeDefinitionFile(const std::string& path, const RecordType& type, std::string* error);

// Renders data records of one record type as text without writing them, so that several threads
// can each render their own run of records for one writer.
class RecordFormatter {
public:
    explicit RecordFormatter(const RecordType* type);

    // Appends the record's line, ending in CR LF. fieldValues holds, per field of the type, its
    // values or null (the field's fallback); false when a value cannot be rendered.
    bool append(const std::vector<const std::vector<Value>*>& fieldValues, std::string& text);
    bool append(const ValueMap& values, std::string& text);

    // A value that did not fit its field and was replaced: the first per field, in the order met.
    struct Misfit {
        std::size_t field = 0;
        std::string value;
    };
    // The misfits noted so far; the formatter then notes afresh, as a new one would.
    std::vector<Misfit> takeMisfits();

private:
    friend class DatWriter;
    void buildPlans();
    struct FieldPlan {
        Value fallback;           // the value of positions the caller left out
        std::string replacement;  // written in place of a value that does not fit
        std::string replacementName;
        bool misfit = false;
    };

    const RecordType* m_type = nullptr;
    std::vector<FieldPlan> m_plans;
    std::vector<Misfit> m_misfits;
    std::vector<const std::vector<Value>*> m_byField;
    std::size_t m_recordWidth = 0;  // of the fields, when each has a width; else 0
};

// Writes fixed-width data records of one record type. The file appears under its name only when
// finish() succeeds; a writer destroyed before that leaves any earlier file as it was.
class DatWriter {
public:
    DatWriter(const std::string& path, const RecordType* type);
    ~DatWriter();
    DatWriter(DatWriter&& other) noexcept;
    DatWriter& operator=(DatWriter&& other) noexcept;

    bool isOpen() const;
    const std::string& errorText() const;
    // One entry per field in which a value did not fit and was replaced.
    const std::vector<std::string>& warnings() const;

    bool writeRecord(const ValueMap& values);
    // A formatter of the writer's record type, for records handed over as text.
    RecordFormatter formatter() const;
    // Writes records rendered by a formatter of this writer (each line ending in CR LF) and warns
    // of the values that did not fit, as writeRecord would have.
    bool writeFormatted(const std::string& text, const std::vector<RecordFormatter::Misfit>& misfits);
    // Records the formatter's rendering failure as this writer's error.
    void failRendering();
    bool finish();

private:
    struct State;
    bool writeText(const std::string& text);
    void warnOfMisfits(const std::vector<RecordFormatter::Misfit>& misfits);

    std::unique_ptr<State> m_state;
};

}  // namespace gdf2
