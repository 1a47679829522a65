// The archive pair of the network files: Boost binary archives in the form of
// archive library version 3, whatever the word size of this machine: the
// 35-byte header (sizes 4, 4, 4, 8), 1-byte class versions, 4-byte counts and
// string lengths, no item versions, 2-byte class ids, 4-byte object ids, all
// little-endian.
//
// Persisted fields have fixed widths (int32_t, uint32_t, float, bool); no
// 8-byte integer (long, size_t) reaches the writer. Every persisted type
// declares its tracking (persistence/tracking.h), so the bytes do not depend
// on what else the program links; both checks are made at compile time. No
// type is exported or polymorphic: a pointer is always written by its static
// type.
//
// The reader trusts nothing in the file. A pointer must name its own type; an
// object reference must name an object of the pointer's type; a tracking flag
// must be the one the type declares; an embedded object is never a reference;
// strings are bounded; the objects that pointers of the file create may
// take in all only a budget proportional to the stream's length, so that a
// small file cannot make a load take the machine's memory. A bool byte other than 0 reads as true. Each failure is a std::exception. A failed load leaks
// nothing: an object that a pointer created is destroyed when its read fails,
// and when a top-level read (one `ar >> x`) fails, every object that pointers
// created during it is destroyed, pointers outside those objects get their
// old values back, and list heads outside them are emptied
// (reset_on_failure). This relies on the destructors of loaded types releasing
// nothing that the load created (list heads release nothing). An archive whose
// load failed refuses further reads.
//
// To persist a type: a serialize function (a member, or one in
// boost::serialization beside the type's other forms) that first calls
// clear_pool_request() (alloc_policy.h); its tracking declared (tracking.h),
// tracked when pointers of the file name it; a type read through pointers
// needs a nothrow default constructor, or a load_construct_data of its own as
// the list segments have.
//
// Caller: one archive per file and thread; keep the stream alive as long as
// the archive (session.h pairs it with the allocation policy of a load).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>

#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/binary_oarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>

#include "persistence/tracking.h"
#include "persistence/type_table.h"

namespace persistence {

// What the objects that a load creates may take in all: this many bytes per
// byte of the stream (from where the archive starts), and never less than
// the floor. A file the program writes stays far below it.
inline constexpr std::uint64_t load_bytes_per_file_byte = 32;
inline constexpr std::uint64_t load_allocation_floor = std::uint64_t{4} << 20;

// Header values of the files this program writes and reads.
inline constexpr std::uint8_t archive_library_version = 3;
inline constexpr std::size_t archive_header_size = 35;
// No string of a network file comes near this; a longer stored length is a
// malformed file.
inline constexpr std::uint32_t max_string_length = 65536;

class binary_oarchive : public boost::archive::binary_oarchive_impl<binary_oarchive, char, std::char_traits<char>> {
    using impl = boost::archive::binary_oarchive_impl<binary_oarchive, char, std::char_traits<char>>;
    using primitive = boost::archive::basic_binary_oprimitive<binary_oarchive, char, std::char_traits<char>>;
    friend class boost::archive::detail::interface_oarchive<binary_oarchive>;
    friend class boost::archive::detail::common_oarchive<binary_oarchive>;
    friend class boost::archive::basic_binary_oarchive<binary_oarchive>;
    friend class boost::archive::basic_binary_oprimitive<binary_oarchive, char, std::char_traits<char>>;
    friend class boost::archive::save_access;

public:
    // Writes the header.
    explicit binary_oarchive(std::ostream& os);
    explicit binary_oarchive(std::streambuf& sb);

    // Whether the last non-null pointer written wrote its object (a new
    // object id) rather than a reference to one written before.
    bool last_pointer_was_new() const noexcept { return last_pointer_was_new_; }

    // Writes a pointer that must be null or name an object already in the
    // file. One that names any other object fails (format_error) before
    // anything of that object is written.
    template <class T>
    void save_reference(T* const& p) {
        reference_only_ = true;
        try {
            *this << p;
        } catch (...) {
            reference_only_ = false;
            throw;
        }
        reference_only_ = false;
    }

    // Called by the archive library through the most derived archive.
    void save_object(const void* t, const boost::archive::detail::basic_oserializer& bos);
    void save_pointer(const void* t, const boost::archive::detail::basic_pointer_oserializer* bpos);

protected:
    template <class T>
    void save_override(const T& t) {
        static_assert(!(std::is_integral_v<std::remove_cv_t<T>> && sizeof(T) == 8),
                      "an 8-byte integer: persisted fields have fixed widths of at most 4 bytes");
        static_assert(tracking_declared<T>(), "a persisted type must declare its tracking (tracking.h)");
        impl::save_override(t);
    }
    void save_override(const boost::archive::version_type& t);
    void save_override(const boost::serialization::collection_size_type& t);
    void save_override(const boost::serialization::item_version_type&) {}
    void save_override(const boost::archive::object_id_type& t);

    using primitive::save;
    void save(const std::string& s);

private:
    void write_header();

    std::uint64_t new_objects_ = 0;
    bool last_pointer_was_new_ = false;
    bool reference_only_ = false;
    // Untracked types whose class information is written.
    type_table<bool> plain_types_;
};

namespace detail {
struct load_book;
}

class binary_iarchive : public boost::archive::binary_iarchive_impl<binary_iarchive, char, std::char_traits<char>> {
    using impl = boost::archive::binary_iarchive_impl<binary_iarchive, char, std::char_traits<char>>;
    using primitive = boost::archive::basic_binary_iprimitive<binary_iarchive, char, std::char_traits<char>>;
    using basic = boost::archive::detail::basic_iarchive;
    friend class boost::archive::detail::interface_iarchive<binary_iarchive>;
    friend class boost::archive::detail::common_iarchive<binary_iarchive>;
    friend class boost::archive::basic_binary_iarchive<binary_iarchive>;
    friend class boost::archive::basic_binary_iprimitive<binary_iarchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;

public:
    using iserializer = boost::archive::detail::basic_iserializer;
    using pointer_iserializer = boost::archive::detail::basic_pointer_iserializer;
    using type_finder = const pointer_iserializer* (*)(const boost::serialization::extended_type_info&);

    // Reads and checks the header; throws boost::archive::archive_exception
    // for another signature, a library version other than 3, other size bytes
    // or another byte-order word, and for a file shorter than the header.
    explicit binary_iarchive(std::istream& is);
    explicit binary_iarchive(std::streambuf& sb);
    ~binary_iarchive() override;

    // What the next pointer read may find besides a null pointer.
    enum class pointer_rule { any, new_object, reference };

    template <class T>
    void load_pointer_as(T*& p, pointer_rule rule) {
        next_pointer_rule(rule, false);
        *this >> p;
    }
    // As load_pointer_as, for a pointer on the stack: its old value is not
    // put back on failure, since the variable may be gone by then.
    template <class T>
    void load_local_pointer_as(T*& p, pointer_rule rule) {
        next_pointer_rule(rule, true);
        *this >> p;
    }

    // True while an object that a pointer of the file created is being read.
    bool inside_created_object() const noexcept;
    // Whether the last non-null pointer read created its object.
    bool last_pointer_created() const noexcept;
    // While set, a list head read names an existing chain instead of
    // creating one (the second form of a list that an owner link writes).
    bool shared_list_heads() const noexcept;
    void set_shared_list_heads(bool on) noexcept;
    // Registers an object outside every created object (a list head of the
    // caller) to be reset when the current top-level read fails; it must
    // live until that read ends.
    void reset_on_failure(void* object, void (*reset)(void*));
    // Takes an object that a pointer created out of the archive's care: a
    // later failure no longer destroys it; the caller releases it.
    void disown(void* object) noexcept;

    // Called by the archive library through the most derived archive; they
    // wrap the library's own forms with the checks and the clean-up above.
    void load_object(void* t, const iserializer& bis);
    const pointer_iserializer* load_pointer(void*& t, const pointer_iserializer* bpis, type_finder finder);
    void register_basic_serializer(const iserializer& bis);
    // The bytes that the objects created through pointers may still take;
    // unbounded (the largest value) when the stream cannot tell its length.
    std::uint64_t allocation_budget() const noexcept;

    // Called by load_construct_data once an object of `size` bytes that a
    // pointer created is constructed, with the way to destroy it if the load
    // fails. Throws format_error when the object exceeds what remains of the
    // budget; the failing read then destroys it.
    void note_constructed(void* t, std::size_t size, void (*destroy)(void*));

protected:
    template <class T>
    void load_override(T& t) {
        static_assert(tracking_declared<T>(), "a persisted type must declare its tracking (tracking.h)");
        impl::load_override(t);
    }
    void load_override(boost::archive::version_type& t);
    void load_override(boost::serialization::collection_size_type& t);
    void load_override(boost::serialization::item_version_type& t) { t = boost::serialization::item_version_type(0); }
    void load_override(boost::archive::class_id_type& t);
    void load_override(boost::archive::class_id_reference_type& t);
    void load_override(boost::archive::object_id_type& t);
    void load_override(boost::archive::tracking_type& t);

    using primitive::load;
    void load(std::string& s);
    void load(bool& b);

private:
    void read_header();
    void set_budget_from(std::streambuf& sb) noexcept;
    void next_pointer_rule(pointer_rule rule, bool local) noexcept;

    std::unique_ptr<detail::load_book> book_;
};

// Objects that a pointer of the file introduces are built by their default
// constructor, which must not throw: a failed read then knows the object is
// whole and destroys it. The library allocated the block with plain operator
// new. Types with their own way of coming into being (list segments) overload
// this for their type.
template <class T>
void destroy_created(void* p) noexcept {
    delete static_cast<T*>(p);
}

template <class T>
void load_construct_data(binary_iarchive& ar, T* t, const unsigned int) {
    static_assert(std::is_nothrow_default_constructible_v<T>, "loaded through a pointer: needs a nothrow constructor");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the library allocates with plain operator new");
    ::new (static_cast<void*>(t)) T();
    ar.note_constructed(t, sizeof(T), &destroy_created<T>);
}

}  // namespace persistence

BOOST_SERIALIZATION_REGISTER_ARCHIVE(persistence::binary_oarchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(persistence::binary_oarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(persistence::binary_iarchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(persistence::binary_iarchive)
