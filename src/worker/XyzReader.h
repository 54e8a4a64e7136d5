#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>

namespace worker {

// Reads x y z samples from a text file in blocks, without building strings: each line is split at
// runs of white space; a line gives a sample when its first three fields are finite numbers (C
// locale); every other line is skipped silently. Lines may be of any length.
class XyzSampleParser {
public:
    // Called with batches of samples, x, y, z interleaved (3 × count doubles).
    using Sink = std::function<bool(const double* xyz, std::size_t count)>;

    // False with "Failed to read XYZ file: %1" when the file cannot be read or the sink refuses.
    static bool parseFile(const QString& path, const Sink& sink, QString* error);

    // One line without its end; true with the sample when the line carries one.
    static bool parseLine(const char* begin, const char* end, double* xyz);
};

// The samples of `path` in file order; false with the message when the file cannot be read or has
// fewer than 3 samples ("XYZ input must contain at least 3 valid samples.").
bool readXyzFile(const QString& path, QList<double>* x, QList<double>* y, QList<double>* z,
                 QString* error);

}  // namespace worker
