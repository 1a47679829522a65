// The archive pair with small classes of its own: header, class information,
// pointers, object ids and references, and what the reader refuses.
#include "persistence/binary_archive.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <gtest/gtest.h>

#include "persistence/format_error.h"
#include "tests/persistence/file_bytes.h"

namespace archive_tests {

// Untracked, written in place.
struct probe {
    std::int32_t a = 0;
    float b = 0.0f;
    // One function serves both directions: & writes with the output archive and reads with the
    // input archive. The order of the two lines is therefore the byte order in the file, and
    // swapping them changes the format.
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & a;
        ar & b;
    }
};

// Tracked; counts its live objects so tests can see what a load leaves.
struct node {
    // Both constructors add one and the destructor takes one away, so a test compares this count
    // before and after a load to find leaked or doubly freed nodes.
    static inline int live = 0;
    std::int32_t v = 0;
    // The link does not own its target: the destructor leaves it alone, and whoever loads a chain
    // has to free every node.
    node* next = nullptr;
    node() noexcept { ++live; }
    explicit node(std::int32_t value) noexcept : v(value) { ++live; }
    ~node() { --live; }
    // A generated copy constructor would not count the new object, and live would drift below the
    // true number.
    node(const node&) = delete;
    node& operator=(const node&) = delete;
    // Handling next descends into the following node before this one is finished, so a chain is
    // stored nested, and a load can fail while several nodes are half read.
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & v;
        ar & next;
    }
};

// A second tracked type, for references that name the wrong one.
struct tag {
    // A tag is tracked, so it carries an object id even when it is embedded by value.
    std::int32_t id = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & id;
    }
};

// The pointers do not own their nodes. Two of them may name the same node, which is how the tests
// provoke object references.
struct holder {
    node* p = nullptr;
    node* q = nullptr;
    node* none = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & p;
        ar & q;
        ar & none;
    }
};

// The member order fixes the class ids: this struct takes 0, tag 1 and node 2.
struct tag_then_node {
    tag* t = nullptr;
    node* n = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & t;
        ar & n;
    }
};

// Two embedded objects of one tracked type: the class information appears once, but both need an
// object id of their own.
struct two_tags {
    tag first;
    tag second;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & first;
        ar & second;
    }
};

// Its class version is set to 2 below, so the version byte is seen to hold something other than
// the default 0.
struct versioned {
    std::int32_t x = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & x;
    }
};

// A bool and a string take fixed widths in the file: one byte for the flag, four bytes for the
// string length.
struct flagged {
    bool on = false;
    std::string name;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar & on;
        ar & name;
    }
};

}  // namespace archive_tests

// These traits stand outside any namespace, as BOOST_CLASS_VERSION specialises a template in
// Boost's own, and ahead of the tests, because the archive code instantiated there for these types
// depends on them.
PERSISTENCE_TRACKING(archive_tests::probe, untracked)
PERSISTENCE_TRACKING(archive_tests::node, tracked)
PERSISTENCE_TRACKING(archive_tests::tag, tracked)
PERSISTENCE_TRACKING(archive_tests::holder, untracked)
PERSISTENCE_TRACKING(archive_tests::tag_then_node, untracked)
PERSISTENCE_TRACKING(archive_tests::two_tags, untracked)
PERSISTENCE_TRACKING(archive_tests::versioned, untracked)
BOOST_CLASS_VERSION(archive_tests::versioned, 2)
PERSISTENCE_TRACKING(archive_tests::flagged, untracked)

namespace {

using namespace archive_tests;
using persistence_tests::file_bytes;
using persistence_tests::header_bytes;
using persistence_tests::hex;
using persistence_tests::load_file;
using persistence_tests::save_body;
using persistence_tests::save_file;
using boost::archive::archive_exception;

// The link is read before its node is deleted. The chain must end in null and visit no node twice,
// or the loop deletes freed memory.
void delete_chain(node* n) {
    while (n != nullptr) {
        node* next = n->next;
        delete n;
        n = next;
    }
}

// The error text of a load of `file` into fresh objects of the given types;
// empty when it succeeded.
template <class T>
std::string load_error(const std::string& file) {
    // Nodes behind the object's pointers are not freed here. That suits refused loads, which have
    // to leave none; a load that wrongly succeeded would show up in node::live.
    T object;
    try {
        load_file(file, object);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(ArchiveHeader, IsWrittenInTheVersion3Form) {
    // Saving no object at all leaves just the header. Comparing as hex text keeps a failure
    // message readable.
    EXPECT_EQ(hex(save_file()), hex(header_bytes()));
    EXPECT_EQ(header_bytes().size(), persistence::archive_header_size);
    EXPECT_NO_THROW(load_file(header_bytes()));
}

TEST(ArchiveHeader, ReaderRejectsEveryOtherHeader) {
    struct Case {
        const char* name;
        // The replacement overwrites as many bytes as it has, so the header keeps its length and
        // differs in one field.
        std::size_t offset;
        std::string replacement;
        archive_exception::exception_code code;
    };
    // The offsets follow the layout: signature length at 0, 22 signature characters from 4,
    // library version at 26, four type sizes from 27 and the byte order mark from 31. The second
    // row zeroes the first four characters, which is how the upper half of an 8-byte length would
    // look.
    const Case cases[] = {
        {"signature length 21", 0, file_bytes().u32(21), archive_exception::invalid_signature},
        {"signature length as 8 bytes", 4, std::string(4, '\0'), archive_exception::invalid_signature},
        {"another signature", 4, "Serialization", archive_exception::invalid_signature},
        {"library version 4", 26, file_bytes().u8(4), archive_exception::unsupported_version},
        {"library version 17", 26, file_bytes().u8(17), archive_exception::unsupported_version},
        {"library version 2", 26, file_bytes().u8(2), archive_exception::unsupported_version},
        {"size of int 8", 27, file_bytes().u8(8), archive_exception::incompatible_native_format},
        {"size of long 8", 28, file_bytes().u8(8), archive_exception::incompatible_native_format},
        {"size of float 8", 29, file_bytes().u8(8), archive_exception::incompatible_native_format},
        {"size of double 4", 30, file_bytes().u8(4), archive_exception::incompatible_native_format},
        {"big-endian byte order", 31, file_bytes().u8(0).u8(0).u8(0).u8(1),
         archive_exception::incompatible_native_format},
        {"byte order 0", 31, file_bytes().i32(0), archive_exception::incompatible_native_format},
    };
    for (const Case& c : cases) {
        std::string file = header_bytes();
        file.replace(c.offset, c.replacement.size(), c.replacement);
        try {
            load_file(file);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const archive_exception& e) {
            // The code matters as well as the refusal: a caller can tell a foreign file from an
            // unsupported version or a different platform.
            EXPECT_EQ(e.code, c.code) << c.name << ": " << e.what();
        }
    }
    // Every shorter length is tried, from an empty file to one missing a single byte. These must
    // report a stream error and not a bad signature.
    for (std::size_t n = 0; n < persistence::archive_header_size; ++n) {
        try {
            load_file(header_bytes().substr(0, n));
            ADD_FAILURE() << "header cut to " << n << " bytes: accepted";
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, archive_exception::input_stream_error) << "cut to " << n << ": " << e.what();
        }
    }
}

TEST(ArchiveForm, EmbeddedObjectsCarryTheirClassInformationOnce) {
    const probe first{7, 1.5f};
    const probe second{-1, -2.0f};
    // info() stands once, ahead of the first probe; the second adds nothing but its 8 bytes of
    // data.
    const std::string expected = file_bytes().info().i32(7).f32(1.5f).i32(-1).f32(-2.0f);
    EXPECT_EQ(hex(save_body(first, second)), hex(expected));

    probe a, b;
    // The load takes the hand-built bytes and not the writer's output, so an error made alike in
    // writer and reader cannot cancel itself out.
    load_file(header_bytes() + expected, a, b);
    EXPECT_EQ(a.a, 7);
    EXPECT_EQ(a.b, 1.5f);
    EXPECT_EQ(b.a, -1);
    EXPECT_EQ(b.b, -2.0f);
}

TEST(ArchiveForm, PointersWriteClassIdTrackingVersionObjectIdAndReferences) {
    node shared(5);
    node other(6);
    // shared is reached three times through two holders, so its content must be written once and
    // then referenced twice.
    holder h1{&shared, &shared, nullptr};
    holder h2{&other, &shared, nullptr};
    // Class ids: holder 0 (embedded, never written), node 1.
    const std::string expected = file_bytes()
                                     .info()                  // holder
                                     .new_type_object(1, 0)   // h1.p: class id 1, tracked, version 0, object 0
                                     .i32(5)
                                     .null_pointer()          // shared.next
                                     .known_type_object(1, 0) // h1.q: class id reference, object reference 0
                                     .null_pointer()          // h1.none
                                     .known_type_object(1, 1) // h2.p: class id reference, new object 1
                                     .i32(6)
                                     .null_pointer()
                                     .known_type_object(1, 0) // h2.q
                                     .null_pointer();
    EXPECT_EQ(hex(save_body(h1, h2)), hex(expected));

    holder a, b;
    load_file(header_bytes() + expected, a, b);
    ASSERT_NE(a.p, nullptr);
    // Equal addresses, not just equal values: the object reference leads back to the node already
    // loaded.
    EXPECT_EQ(a.p, a.q);
    EXPECT_EQ(a.none, nullptr);
    EXPECT_EQ(a.p->v, 5);
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ(b.p->v, 6);
    // The object table spans the whole archive, so a reference in the second holder finds a node
    // loaded for the first.
    EXPECT_EQ(b.q, a.p);
    // Two nodes on the stack plus two loaded ones, although four non-null pointers were read.
    EXPECT_EQ(node::live, 4);
    // a.q and b.q are aliases of a.p, so two deletes free everything; deleting through them as
    // well would be a double free.
    delete a.p;
    delete b.p;
}

TEST(ArchiveForm, NullPointerOfANewTypeStillTakesAClassId) {
    // This holder goes first, so the reader and writer meet the type node through null pointers
    // before any node exists.
    holder empty;
    node n(3);
    // In the expected bytes the last three null pointers are n.next, later.q and later.none.
    holder later{&n, nullptr, nullptr};
    // The first null pointer of node gives node class id 1; the later pointer
    // then writes only a class id reference, with tracking and version still
    // pending for the type.
    const std::string expected = file_bytes()
                                     .info()
                                     .null_pointer()
                                     .null_pointer()
                                     .null_pointer()
                                     .i16(1)
                                     .info(true)
                                     .u32(0)
                                     .i32(3)
                                     .null_pointer()
                                     .null_pointer()
                                     .null_pointer();
    EXPECT_EQ(hex(save_body(empty, later)), hex(expected));
}

TEST(ArchiveForm, VersionsCountsAndStringsHaveTheirFixedWidths) {
    const versioned v{9};
    const std::vector<std::int32_t> numbers{1, 2};
    // Three kinds of item share one archive: a class with a version, a vector without any class
    // information, and a class with a string.
    const flagged f{true, "ab"};
    const std::string expected = file_bytes()
                                     .u8(0)  // tracking flag
                                     .u8(2)  // class version, one byte
                                     .i32(9)
                                     .u32(2)  // count, no item version
                                     .i32(1)
                                     .i32(2)
                                     .info()
                                     .u8(1)
                                     .u32(2)  // string length
                                     .text("ab");
    EXPECT_EQ(hex(save_body(v, numbers, f)), hex(expected));

    versioned v2;
    std::vector<std::int32_t> numbers2;
    flagged f2;
    // Reading back all three in one go also shows that each item ends where the next begins; a
    // wrong width would shift everything after it.
    load_file(header_bytes() + expected, v2, numbers2, f2);
    EXPECT_EQ(v2.x, 9);
    EXPECT_EQ(numbers2, numbers);
    EXPECT_TRUE(f2.on);
    EXPECT_EQ(f2.name, "ab");
}

TEST(ArchiveWriter, AReferenceMustNameAnObjectAlreadyWritten) {
    node written(1);
    // The value has four equal bytes that occur nowhere else here, so a search finds it whatever
    // the byte order.
    node elsewhere(0x5A5A5A5A);
    std::ostringstream os(std::ios::binary);
    persistence::binary_oarchive ar(os);
    node* p = &written;
    // This ordinary save enters the node in the archive's table, which is what makes the reference
    // below valid.
    ar << p;
    node* none = nullptr;
    ar.save_reference(p);
    // A null pointer is accepted as a reference although no object stands behind it.
    ar.save_reference(none);
    // The length of the good part is kept so that whatever the refused call adds can be looked at
    // separately.
    const std::string good = os.str().substr(persistence::archive_header_size);
    // The object, then a class id reference with the object reference, then
    // the null pointer.
    EXPECT_EQ(hex(good), hex(file_bytes()
                                 .new_type_object(0, 0)
                                 .i32(1)
                                 .null_pointer()
                                 .known_type_object(0, 0)
                                 .null_pointer()
                                 .str()));

    node* other = &elsewhere;
    // elsewhere was not written before. Storing its content in place of a reference would hide the
    // caller's mistake, so the call has to throw.
    EXPECT_THROW(ar.save_reference(other), persistence::format_error);
    const std::string after = os.str().substr(persistence::archive_header_size + good.size());
    EXPECT_EQ(after.find("\x5A\x5A\x5A\x5A"), std::string::npos) << "nothing of the object is written";
    // Two bytes are the width of a class id: that much may already be out when the missing object
    // is noticed.
    EXPECT_LE(after.size(), 2u);
}

TEST(ArchiveReader, AFlagByteOtherThanZeroIsSet) {
    for (const std::uint8_t stored : {0, 1, 2, 255}) {
        flagged f;
        // The flag starts as the opposite of the expected result, so a read that leaves it
        // untouched fails for every stored byte.
        f.on = stored == 0;
        // The zero after the flag is the length of an empty name, needed to complete the object.
        load_file(header_bytes() + file_bytes().info().u8(stored).u32(0).str(), f);
        EXPECT_EQ(f.on, stored != 0) << int{stored};
    }
}

TEST(ArchiveReader, RejectsItemsThatNameTheWrongType) {
    struct Case {
        const char* name;
        // load_error is instantiated for a row's own type, so one table covers several classes.
        std::string (*error)(const std::string&);
        std::string body;
        const char* message;
    };
    // A complete, valid node follows the altered item, so the error comes from that item and not
    // from the file ending early.
    const std::string node_body = file_bytes().i32(5).null_pointer();
    // Loading a holder announces two classes, holder as 0 and node as 1. Id 2 is therefore the
    // first one out of range, while id 0 is in range but names the wrong type. In the
    // tag_then_node row, object 0 is the tag, and the node pointer then claims it.
    const Case cases[] = {
        {"class id beyond those announced", load_error<holder>,
         file_bytes().info().new_type_object(5, 0).bytes(node_body), "beyond the 2 announced"},
        {"class id just beyond those announced", load_error<holder>,
         file_bytes().info().new_type_object(2, 0).bytes(node_body), "beyond the 2 announced"},
        {"negative class id", load_error<holder>, file_bytes().info().new_type_object(-2, 0).bytes(node_body),
         "beyond the 2 announced"},
        {"class id of the holder", load_error<holder>, file_bytes().info().new_type_object(0, 0).bytes(node_body),
         "another type"},
        {"reference to an object of another type", load_error<tag_then_node>,
         file_bytes().info().new_type_object(1, 0).i32(4).new_type_object(2, 0), "another type"},
        {"tracking flag 0 for a tracked type", load_error<holder>,
         file_bytes().info().i16(1).info(false).u32(0).bytes(node_body), "tracking flag 0"},
        {"tracking flag 2", load_error<holder>, file_bytes().info().i16(1).u8(2).u8(0).u32(0).bytes(node_body),
         "tracking flag 2"},
        {"tracking flag 1 for an untracked type", load_error<holder>, file_bytes().info(true).null_pointer(),
         "tracking flag 1"},
        {"tracking flag 2 for an untracked type", load_error<holder>, file_bytes().u8(2).u8(0).null_pointer(),
         "tracking flag 2"},
        {"embedded object with an earlier object id", load_error<two_tags>,
         file_bytes().info().info(true).u32(0).i32(1).u32(0), "earlier one"},
        {"string length beyond its bound", load_error<flagged>,
         file_bytes().info().u8(1).u32(persistence::max_string_length + 1), "beyond its bound"},
        {"string longer than the file", load_error<flagged>, file_bytes().info().u8(1).u32(1000).text("ab"),
         "input stream error"},
    };
    for (const Case& c : cases) {
        const std::string error = c.error(header_bytes() + c.body);
        // Matching part of the message pins down which check refused the file; another error at
        // the same place would not pass.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": \"" << error << "\"";
        // Some rows fail after a node could have been created, so the count shows that the refusal
        // freed it.
        EXPECT_EQ(node::live, 0) << c.name;
    }
}

TEST(ArchiveReader, FailedPointerReadsLeakNothingAndRestoreThePointers) {
    node first(1);
    node second(2);
    node third(3);
    // h.q points into the middle of the chain, so by the time it is written its node is already
    // known and becomes a reference.
    first.next = &second;
    second.next = &third;
    holder h{&first, &second, nullptr};
    const std::string file = save_file(h);
    ASSERT_EQ(node::live, 3);

    // Cut anywhere after the header: the chain of three nodes, read through
    // nested pointers, fails at every depth.
    for (std::size_t n = persistence::archive_header_size; n < file.size(); ++n) {
        std::istringstream is(file.substr(0, n), std::ios::binary);
        persistence::binary_iarchive ar(is);
        holder loaded;
        // The exception type depends on what the cut hits, so any std::exception will do here.
        EXPECT_THROW(ar >> loaded, std::exception) << "cut to " << n;
        // Just the three stack nodes may be left: whatever the reader created before the cut has
        // to be freed by the reader itself.
        EXPECT_EQ(node::live, 3) << "cut to " << n;
        // Both pointers must be null again even when p had been read completely and the cut fell
        // in q or later, since its node is gone.
        EXPECT_EQ(loaded.p, nullptr) << "cut to " << n;
        EXPECT_EQ(loaded.q, nullptr) << "cut to " << n;
        // The archive's tables name freed objects now; it reads no more.
        EXPECT_THROW(ar >> loaded, persistence::format_error);
    }

    holder whole;
    load_file(file, whole);
    // Three originals and three loaded nodes; q added none, being a reference.
    EXPECT_EQ(node::live, 6);
    EXPECT_EQ(whole.q, whole.p->next);
    // Freeing from p reaches every loaded node, including the one q names.
    delete_chain(whole.p);
}

TEST(ArchiveReader, ObjectsOfEarlierTopLevelReadsSurviveALaterFailure) {
    node a(1);
    node b(2);
    node* pa = &a;
    node* pb = &b;
    const std::string file = save_file(pa, pb);
    node* la = nullptr;
    node* lb = nullptr;
    // The missing byte belongs to the last item, the null next of the second node. Its value has
    // been read by then, so a node exists that must be cleaned up.
    std::istringstream is(file.substr(0, file.size() - 1), std::ios::binary);
    persistence::binary_iarchive ar(is);
    // Each >> at this level is a read of its own. Once it returns, the node belongs to the caller,
    // and a later failure must not free it.
    ar >> la;
    EXPECT_THROW(ar >> lb, std::exception);
    ASSERT_NE(la, nullptr);
    EXPECT_EQ(la->v, 1);
    EXPECT_EQ(lb, nullptr);
    // a, b and the first loaded node remain; the half-read second one is gone.
    EXPECT_EQ(node::live, 3);
    delete la;
}

}  // namespace
