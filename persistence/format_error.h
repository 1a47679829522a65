// The failure of a load whose file is malformed in a way the archive library
// itself does not catch: a class id or object reference that names the wrong
// type, a count beyond a segment's capacity, a broken segment chain, a length
// beyond its bound. The library's own failures (stream errors, signature,
// versions, "array size too short") stay boost::archive::archive_exception;
// both are std::exception.
#pragma once

#include <stdexcept>
#include <string>

namespace persistence {

class format_error : public std::runtime_error {
public:
    explicit format_error(const std::string& what) : std::runtime_error("network file: " + what) {}
};

}  // namespace persistence
