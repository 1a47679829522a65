// refused: a persisted type must declare its tracking
#include "persistence/binary_archive.h"
struct record {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & v;
    }
};
void write(persistence::binary_oarchive& ar, const record& r) { ar << r; }
