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
    bool finish();

private:
    struct State;
    static void buildPlans(State& state);

    std::unique_ptr<State> m_state;
};

}  // namespace gdf2
