#include "persistence/binary_archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>

// The library's out-of-line members, instantiated for this pair only here.
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>
#include <boost/archive/impl/basic_binary_oprimitive.ipp>

#include "persistence/format_error.h"
#include "persistence/type_table.h"
#include "runtime/thread_alloc_policy.h"

namespace boost::archive {
template class detail::archive_serializer_map<persistence::binary_oarchive>;
template class detail::archive_serializer_map<persistence::binary_iarchive>;
template class basic_binary_oprimitive<persistence::binary_oarchive, char, std::char_traits<char>>;
template class basic_binary_iprimitive<persistence::binary_iarchive, char, std::char_traits<char>>;
template class basic_binary_oarchive<persistence::binary_oarchive>;
template class basic_binary_iarchive<persistence::binary_iarchive>;
template class binary_oarchive_impl<persistence::binary_oarchive, char, std::char_traits<char>>;
template class binary_iarchive_impl<persistence::binary_iarchive, char, std::char_traits<char>>;
}  // namespace boost::archive

namespace persistence {

static_assert(std::endian::native == std::endian::little, "network files are little-endian, written in place");

namespace {

using boost::archive::archive_exception;

constexpr std::uint32_t signature_length = 22;
constexpr unsigned flags = boost::archive::no_header | boost::archive::no_codecvt;

void throw_archive(archive_exception::exception_code code, const char* detail = nullptr) {
    boost::serialization::throw_exception(archive_exception(code, detail));
}

// The reader's own tables never take a pool chunk, whatever request may be
// pending: they are released when no pool release is set up any more.
class heap_only {
public:
    heap_only() noexcept : request_(t_alloc_policy.pool_request), keep_(t_alloc_policy.keep_pool_request) {
        t_alloc_policy.pool_request = 0;
        t_alloc_policy.keep_pool_request = 0;
    }
    ~heap_only() {
        t_alloc_policy.pool_request = request_;
        t_alloc_policy.keep_pool_request = keep_;
    }
    heap_only(const heap_only&) = delete;
    heap_only& operator=(const heap_only&) = delete;

private:
    std::uint8_t request_;
    std::uint8_t keep_;
};

}  // namespace

// ---- writer ----

binary_oarchive::binary_oarchive(std::ostream& os) : impl(os, flags) { write_header(); }

binary_oarchive::binary_oarchive(std::streambuf& sb) : impl(sb, flags) { write_header(); }

void binary_oarchive::write_header() {
    unsigned char header[archive_header_size];
    std::memcpy(header, &signature_length, 4);
    std::memcpy(header + 4, boost::archive::BOOST_ARCHIVE_SIGNATURE(), signature_length);
    header[26] = archive_library_version;
    header[27] = 4;  // int
    header[28] = 4;  // long, as the 32-bit writer had it
    header[29] = 4;  // float
    header[30] = 8;  // double
    const std::int32_t byte_order = 1;
    std::memcpy(header + 31, &byte_order, 4);
    save_binary(header, sizeof header);
}

void binary_oarchive::save_override(const boost::archive::version_type& t) {
    const unsigned v = t;
    if (v > 0xFF) throw format_error("class version " + std::to_string(v) + " does not fit one byte");
    const std::uint8_t b = static_cast<std::uint8_t>(v);
    save_binary(&b, 1);
}

void binary_oarchive::save_override(const boost::serialization::collection_size_type& t) {
    const std::size_t n = t;
    if (n > 0xFFFFFFFFu) throw format_error("count " + std::to_string(n) + " does not fit four bytes");
    const std::uint32_t c = static_cast<std::uint32_t>(n);
    save_binary(&c, 4);
}

void binary_oarchive::save_override(const boost::archive::object_id_type& t) {
    if (reference_only_) throw format_error("a pointer names an object that is not in the file");
    ++new_objects_;
    impl::save_override(t);
}

// As the reader's load_object: the library's lookup of the type by its name
// is left out for untracked objects whose class information is written.
void binary_oarchive::save_object(const void* t, const boost::archive::detail::basic_oserializer& bos) {
    if (plain_types_.contains(&bos)) {
        bos.save_object_data(*this, t);
        return;
    }
    boost::archive::detail::basic_oarchive::save_object(t, bos);
    if (!bos.tracking(get_flags()) && bos.class_info()) plain_types_.set(&bos, true);
}

void binary_oarchive::save_pointer(const void* t, const boost::archive::detail::basic_pointer_oserializer* bpos) {
    const std::uint64_t before = new_objects_;
    boost::archive::detail::basic_oarchive::save_pointer(t, bpos);
    // The pointer's own object id comes first: nothing nested was written
    // when it was a reference.
    last_pointer_was_new_ = new_objects_ > before;
}

void binary_oarchive::save(const std::string& s) {
    if (s.size() > max_string_length) throw format_error("string of " + std::to_string(s.size()) + " bytes");
    const std::uint32_t n = static_cast<std::uint32_t>(s.size());
    save_binary(&n, 4);
    if (n > 0) save_binary(s.data(), n);
}

// ---- reader ----

namespace detail {

using iserializer = binary_iarchive::iserializer;
using rule = binary_iarchive::pointer_rule;

struct frame {
    const iserializer* type;
    bool pointer;
    rule expected;
    void* created;  // the object this pointer read created, once constructed
    void (*destroy)(void*);
};

struct created_object {
    void* object;
    void (*destroy)(void*);
};

struct load_book {
    std::vector<frame> frames;
    // The library's class ids and object ids, mirrored so that each id read
    // can be checked against the type it must name.
    std::vector<const iserializer*> classes;
    type_table<bool> known_classes;
    const iserializer* last_class = nullptr;
    // The class versions read, and the untracked types whose class
    // information is read: their objects are their data alone.
    type_table<unsigned> versions;
    type_table<unsigned> plain_types;
    std::vector<const iserializer*> objects;
    // Of the current top-level read: objects that pointers created and that
    // were read whole; pointers outside created objects with the values they
    // had before; caller-owned list heads to empty on failure.
    std::vector<created_object> completed;
    std::vector<std::pair<void**, void*>> restores;
    std::vector<std::pair<void*, void (*)(void*)>> resets;
    // What the created objects may still take, and in all.
    std::uint64_t budget = UINT64_MAX;
    std::uint64_t whole_budget = UINT64_MAX;
    rule next_rule = rule::any;
    bool next_local = false;
    int created_depth = 0;
    bool last_created = false;
    bool shared_heads = false;
    bool failed = false;

    load_book() {
        frames.reserve(64);
        classes.reserve(64);
        known_classes.reserve(256);
        versions.reserve(256);
        plain_types.reserve(256);
        objects.reserve(1024);
    }

    void refuse_after_failure() const {
        if (failed) throw format_error("archive used again after a failed load");
    }

    // Every object read asks; most are of the type read just before.
    void add_class(const iserializer& bis) {
        if (&bis == last_class) return;
        last_class = &bis;
        if (known_classes.contains(&bis)) return;
        heap_only h;
        known_classes.set(&bis, true);
        classes.push_back(&bis);
    }

    void push(const frame& f) {
        heap_only h;
        frames.push_back(f);
    }

    frame& top() {
        if (frames.empty()) throw format_error("archive item read outside an object");
        return frames.back();
    }

    void finish() {
        const frame f = frames.back();
        frames.pop_back();
        if (f.created != nullptr) {
            --created_depth;
            heap_only h;
            completed.push_back({f.created, f.destroy});
        }
        if (frames.empty()) {
            completed.clear();
            restores.clear();
            resets.clear();
        }
    }

    // The failing read's own object is destroyed by the caller before this.
    void fail() {
        frames.pop_back();
        if (!frames.empty()) return;
        failed = true;
        for (auto it = restores.rbegin(); it != restores.rend(); ++it) *it->first = it->second;
        for (auto it = resets.rbegin(); it != resets.rend(); ++it) it->second(it->first);
        for (auto it = completed.rbegin(); it != completed.rend(); ++it) it->destroy(it->object);
        restores.clear();
        resets.clear();
        completed.clear();
    }
};

}  // namespace detail

binary_iarchive::binary_iarchive(std::istream& is) : impl(is, flags), book_(std::make_unique<detail::load_book>()) {
    if (is.rdbuf() != nullptr) set_budget_from(*is.rdbuf());
    read_header();
}

binary_iarchive::binary_iarchive(std::streambuf& sb) : impl(sb, flags), book_(std::make_unique<detail::load_book>()) {
    set_budget_from(sb);
    read_header();
}

// The length is what lies between the archive's start and the stream's end;
// the position is put back.
void binary_iarchive::set_budget_from(std::streambuf& sb) noexcept {
    using pos = std::streambuf::pos_type;
    const pos start = sb.pubseekoff(0, std::ios::cur, std::ios::in);
    if (start == pos(-1)) return;
    const pos end = sb.pubseekoff(0, std::ios::end, std::ios::in);
    sb.pubseekpos(start, std::ios::in);
    if (end == pos(-1) || end < start) return;
    const auto length = static_cast<std::uint64_t>(end - start);
    if (length > UINT64_MAX / load_bytes_per_file_byte) return;
    book_->budget = book_->whole_budget = std::max(load_allocation_floor, length * load_bytes_per_file_byte);
}

std::uint64_t binary_iarchive::allocation_budget() const noexcept { return book_->budget; }

binary_iarchive::~binary_iarchive() = default;

void binary_iarchive::read_header() {
    std::uint32_t length = 0;
    load_binary(&length, 4);
    if (length != signature_length) throw_archive(archive_exception::invalid_signature);
    char signature[signature_length];
    load_binary(signature, signature_length);
    if (std::memcmp(signature, boost::archive::BOOST_ARCHIVE_SIGNATURE(), signature_length) != 0)
        throw_archive(archive_exception::invalid_signature);

    // Older library versions store class versions and tracking in other
    // widths: read as version 3 they would be misread, so only 3 is taken.
    std::uint8_t version = 0;
    load_binary(&version, 1);
    if (version != archive_library_version) throw_archive(archive_exception::unsupported_version);

    static const struct {
        std::uint8_t size;
        const char* what;
    } sizes[] = {{4, "size of int"}, {4, "size of long"}, {4, "size of float"}, {8, "size of double"}};
    for (const auto& s : sizes) {
        std::uint8_t b = 0;
        load_binary(&b, 1);
        if (b != s.size) throw_archive(archive_exception::incompatible_native_format, s.what);
    }
    std::int32_t byte_order = 0;
    load_binary(&byte_order, 4);
    if (byte_order != 1) throw_archive(archive_exception::incompatible_native_format, "endian setting");

    basic::set_library_version(boost::serialization::library_version_type(archive_library_version));
}

void binary_iarchive::next_pointer_rule(pointer_rule rule, bool local) noexcept {
    book_->next_rule = rule;
    book_->next_local = local;
}

bool binary_iarchive::inside_created_object() const noexcept { return book_->created_depth > 0; }

bool binary_iarchive::last_pointer_created() const noexcept { return book_->last_created; }

bool binary_iarchive::shared_list_heads() const noexcept { return book_->shared_heads; }

void binary_iarchive::set_shared_list_heads(bool on) noexcept { book_->shared_heads = on; }

void binary_iarchive::reset_on_failure(void* object, void (*reset)(void*)) {
    heap_only h;
    book_->resets.emplace_back(object, reset);
}

void binary_iarchive::disown(void* object) noexcept {
    auto& completed = book_->completed;
    for (auto it = completed.begin(); it != completed.end(); ++it) {
        if (it->object == object) {
            completed.erase(it);
            return;
        }
    }
}

void binary_iarchive::note_constructed(void* t, std::size_t size, void (*destroy)(void*)) {
    detail::load_book& b = *book_;
    detail::frame& f = b.frames.back();
    f.created = t;
    f.destroy = destroy;
    ++b.created_depth;
    if (size > b.budget)
        throw format_error("its objects take more than the " + std::to_string(b.whole_budget) +
                           " bytes a file of its length may");
    b.budget -= size;
}

void binary_iarchive::register_basic_serializer(const iserializer& bis) {
    book_->add_class(bis);
    basic::register_basic_serializer(bis);
}

// The library looks an object's type up by comparing type names as strings,
// for every object; an untracked object of a type whose class information is
// read is its data alone, and is read so directly.
void binary_iarchive::load_object(void* t, const iserializer& bis) {
    detail::load_book& b = *book_;
    b.refuse_after_failure();
    const unsigned* plain_version = b.plain_types.find(&bis);
    if (plain_version == nullptr) b.add_class(bis);
    b.push({&bis, false, pointer_rule::any, nullptr, nullptr});
    try {
        if (plain_version != nullptr) {
            bis.load_object_data(*this, t, *plain_version);
        } else {
            basic::load_object(t, bis);
            const unsigned* version = b.versions.find(&bis);
            if (!bis.tracking(get_flags()) && version != nullptr) {
                heap_only h;
                b.plain_types.set(&bis, *version);
            }
        }
    } catch (...) {
        b.fail();
        throw;
    }
    b.finish();
}

const binary_iarchive::pointer_iserializer* binary_iarchive::load_pointer(void*& t, const pointer_iserializer* bpis,
                                                                           type_finder finder) {
    detail::load_book& b = *book_;
    b.refuse_after_failure();
    const pointer_rule rule = std::exchange(b.next_rule, pointer_rule::any);
    const bool local = std::exchange(b.next_local, false);
    void* const before = t;
    b.push({&bpis->get_basic_serializer(), true, rule, nullptr, nullptr});
    const pointer_iserializer* result = nullptr;
    try {
        result = basic::load_pointer(t, bpis, finder);
    } catch (...) {
        // The library has already stored the new object in the pointer; the
        // object is whole (nothrow construction), so it can be destroyed.
        detail::frame& f = b.frames.back();
        if (f.created != nullptr) {
            f.destroy(f.created);
            f.created = nullptr;
            --b.created_depth;
        }
        t = before;
        b.fail();
        throw;
    }
    const bool created = b.frames.back().created != nullptr;
    b.finish();
    b.last_created = created;
    // A pointer that lives outside every created object (in the caller's
    // object) gets its old value back if the top-level read fails later.
    if (b.created_depth == 0 && !b.frames.empty() && !local) {
        heap_only h;
        b.restores.emplace_back(&t, before);
    }
    return result;
}

void binary_iarchive::load_override(boost::archive::version_type& t) {
    std::uint8_t v = 0;
    load_binary(&v, 1);
    t = boost::archive::version_type(v);
    heap_only h;
    book_->versions.set(book_->top().type, v);
}

void binary_iarchive::load_override(boost::serialization::collection_size_type& t) {
    std::uint32_t n = 0;
    load_binary(&n, 4);
    t = boost::serialization::collection_size_type(n);
}

void binary_iarchive::load_override(boost::archive::class_id_type& t) {
    std::int16_t id = 0;
    load_binary(&id, 2);
    detail::frame& f = book_->top();
    if (!f.pointer) throw format_error("class id read outside a pointer");
    if (id != -1) {
        const auto announced = book_->classes.size();
        if (id < 0 || static_cast<std::size_t>(id) >= announced)
            throw format_error("class id " + std::to_string(id) + " beyond the " + std::to_string(announced) +
                               " announced");
        if (book_->classes[static_cast<std::size_t>(id)] != f.type)
            throw format_error("class id " + std::to_string(id) + " names another type than the pointer's");
    }
    t = boost::archive::class_id_type(id);
}

void binary_iarchive::load_override(boost::archive::class_id_reference_type& t) {
    load_override(static_cast<boost::archive::class_id_type&>(t));
}

void binary_iarchive::load_override(boost::archive::object_id_type& t) {
    std::uint32_t id = 0;
    load_binary(&id, 4);
    detail::load_book& b = *book_;
    detail::frame& f = b.top();
    if (id < b.objects.size()) {
        if (!f.pointer) throw format_error("embedded object with the id " + std::to_string(id) + " of an earlier one");
        if (f.expected == pointer_rule::new_object)
            throw format_error("reference to object " + std::to_string(id) + " where a new object belongs");
        if (b.objects[id] != f.type)
            throw format_error("reference to object " + std::to_string(id) + ", which has another type");
    } else {
        if (f.pointer && f.expected == pointer_rule::reference)
            throw format_error("new object where a reference to an earlier one belongs");
        heap_only h;
        b.objects.push_back(f.type);
    }
    t = boost::archive::object_id_type(id);
}

void binary_iarchive::load_override(boost::archive::tracking_type& t) {
    std::uint8_t flag = 0;
    load_binary(&flag, 1);
    const detail::frame& f = book_->top();
    const bool declared = f.type->tracking(get_flags());
    if (flag > 1 || (flag == 1) != declared)
        throw format_error("tracking flag " + std::to_string(flag) + " for a type that is " +
                           (declared ? "tracked" : "not tracked"));
    t = boost::archive::tracking_type(flag == 1);
}

void binary_iarchive::load(std::string& s) {
    std::uint32_t n = 0;
    load_binary(&n, 4);
    if (n > max_string_length) throw format_error("string length " + std::to_string(n) + " beyond its bound");
    s.resize(n);
    if (n > 0) load_binary(s.data(), n);
}

void binary_iarchive::load(bool& b) {
    std::uint8_t v = 0;
    load_binary(&v, 1);
    b = v != 0;
}

}  // namespace persistence
