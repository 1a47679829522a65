// Hand-written archive bytes for the persistence tests, and save/load helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "persistence/binary_archive.h"

namespace persistence_tests {

// Little-endian bytes, built field by field.
class file_bytes {
public:
    file_bytes& u8(std::uint8_t v) { return put(&v, 1); }
    file_bytes& i16(std::int16_t v) { return put(&v, 2); }
    file_bytes& i32(std::int32_t v) { return put(&v, 4); }
    file_bytes& u32(std::uint32_t v) { return put(&v, 4); }
    file_bytes& f32(float v) { return put(&v, 4); }
    file_bytes& text(const std::string& s) { return put(s.data(), s.size()); }
    file_bytes& bytes(const std::string& s) { return text(s); }

    // Class information written at a type's first appearance.
    file_bytes& info(bool tracked = false) { return u8(tracked ? 1 : 0).u8(0); }
    // A pointer to an object of a type not yet written: class id, tracking
    // flag 1, version 0, object id.
    file_bytes& new_type_object(std::int16_t class_id, std::uint32_t object_id) {
        return i16(class_id).info(true).u32(object_id);
    }
    // A pointer of a known type: class id reference, then a new object id or
    // an object reference.
    file_bytes& known_type_object(std::int16_t class_id, std::uint32_t object_id) {
        return i16(class_id).u32(object_id);
    }
    file_bytes& null_pointer() { return i16(-1); }

    const std::string& str() const { return data_; }
    operator const std::string&() const { return data_; }

private:
    file_bytes& put(const void* p, std::size_t n) {
        data_.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string data_;
};

// The 35 bytes every network file starts with.
inline std::string header_bytes() {
    return file_bytes()
        .u32(22)
        .text("serialization::archive")
        .u8(3)
        .u8(4)
        .u8(4)
        .u8(4)
        .u8(8)
        .i32(1)
        .str();
}

template <class... T>
std::string save_file(const T&... objects) {
    std::ostringstream os(std::ios::binary);
    {
        persistence::binary_oarchive ar(os);
        ((ar << objects), ...);
    }
    return os.str();
}

// What follows the header.
template <class... T>
std::string save_body(const T&... objects) {
    return save_file(objects...).substr(persistence::archive_header_size);
}

template <class... T>
void load_file(const std::string& file, T&... objects) {
    std::istringstream is(file, std::ios::binary);
    persistence::binary_iarchive ar(is);
    ((ar >> objects), ...);
}

// Bytes as "0a 00 ff" for failure messages.
inline std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace persistence_tests
