// refused: an 8-byte integer
#include <cstddef>
#include "persistence/binary_archive.h"
void write(persistence::binary_oarchive& ar, std::size_t n) { ar << n; }
