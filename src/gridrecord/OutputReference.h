#pragma once

#include <QByteArray>

namespace grid {

// A source's coordinate reference as every output made from it carries it: a WKT without a root
// EPSG code that still names one EPSG system (an MGA zone read from an ER Mapper header is
// "MGA52") becomes that system's definition with its code; any other text is returned as given.
QByteArray outputReferenceWkt(const QByteArray& wkt);

}  // namespace grid
