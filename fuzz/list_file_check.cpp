/*
 * Loads arbitrary bytes as a list file, checks the structure of whatever the load left, and for a
 * successful load compares two generations of saves. The structural check walks each chain and
 * descends through a visitor into the lists nested in its slots. A broken rule is thrown as
 * broken_promise, while a rejected input is a normal outcome and returns nothing. Guards empty
 * both file objects on every way out.
 */
#include "fuzz/list_file_check.h"

#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz/broken_promise.h"
#include "fuzz/list_file.h"

namespace fuzz {
namespace {

// One list's chain against its head; each segment goes to visit.
template <class List, class Visit>
void expect_whole(const List& list, const char* name, Visit&& visit) {
    decltype(list.first) previous = nullptr;
    std::int32_t k = 0;
    for (auto* s = list.first; s != nullptr; previous = s, s = s->next, ++k) {
        // Tested before the segment is read, which also ends the walk on a chain that loops back:
        // with a count of 2, a third segment throws.
        if (k == list.segment_count) throw broken_promise(std::string(name) + ": chain longer than its count");
        if (s->prev != previous) throw broken_promise(std::string(name) + ": a backward link is wrong");
        // Only the last segment may be partly filled. The visitors index slots up to count, so
        // this range test must come before visit.
        if (s->count < 0 || s->count > List::capacity || (s->next != nullptr && s->count != List::capacity))
            throw broken_promise(std::string(name) + ": a segment holds a wrong count");
        visit(*s);
    }
    if (k != list.segment_count) throw broken_promise(std::string(name) + ": chain shorter than its count");
    // For an empty list previous is still null, so last must be null too.
    if (list.last != previous) throw broken_promise(std::string(name) + ": last is not the end of the chain");
}

void expect_whole(const list_file& file) {
    expect_whole(file.landscapes, "landscapes", [](const auto& segment) {
        for (std::int32_t i = 0; i < segment.count; ++i) {
            expect_whole(segment.slots[i].records, "records", [](const auto& records) {
                for (std::int32_t j = 0; j < records.count; ++j)
                    expect_whole(records.slots[j].levels, "levels", [](const auto&) {});
            });
        }
    });
    expect_whole(file.holder.items, "owner list", [&file](const auto& segment) {
        if (segment.owner != nullptr && segment.owner != &file.holder.items)
            throw broken_promise("owner list: an owner word names another list");
    });
}

// Turns a failed save into a broken promise, because anything that loaded must also be savable.
std::string saved_list_file(const list_file& file) {
    std::ostringstream out(std::ios::binary);
    try {
        save_list_file(out, file);
    } catch (const std::exception& e) {
        throw broken_promise(std::string("a loaded list file cannot be saved: ") + e.what());
    }
    return std::move(out).str();
}

// Releases what a load left, whatever happens after.
struct released {
    list_file& file;
    ~released() { file.clear(); }
};

}  // namespace

std::optional<std::string> check_list_file(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    list_file file;
    // Declared after file, so it is destroyed first and clears lists that still exist, also when a
    // check below throws.
    const released release_file{file};
    bool loaded = true;
    try {
        load_list_file(in, file);
    } catch (const std::exception&) {
        loaded = false;
    }
    // Runs before the result of the load is looked at, since a failed load must leave whole lists
    // as well.
    expect_whole(file);
    if (!loaded) return std::nullopt;

    const std::string saved = saved_list_file(file);
    list_file again;
    const released release_again{again};
    std::istringstream saved_in(saved, std::ios::binary);
    try {
        load_list_file(saved_in, again);
    } catch (const std::exception& e) {
        throw broken_promise(std::string("the save of a loaded list file does not load: ") + e.what());
    }
    // The second save is compared with the first, not with the input bytes.
    if (saved_list_file(again) != saved) throw broken_promise("save, load and save again give other bytes");
    return saved;
}

}  // namespace fuzz
