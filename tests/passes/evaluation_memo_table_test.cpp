// The evaluation memo's key table: rows found by their whole key, and the
// links that stand for "this row's key with one word changed". A link may be
// lost to a later one, but never answers for another row, word or value.
#include <cstdint>

#include <gtest/gtest.h>

#include "passes/energy_evaluation_memo.h"

namespace {

using table = ai::energy_evaluation_memo::table;

TEST(EvaluationMemoTable, RowsAreFoundByTheirWholeKey) {
    table t;
    t.shape(3, 1);
    const std::uint32_t a[3] = {1, 2, 3};
    const std::uint32_t b[3] = {1, 2, 4};
    // One hash for both keys: the words decide.
    const std::int32_t ra = t.insert(a, 7);
    EXPECT_EQ(t.find(b, 7), -1);
    const std::int32_t rb = t.insert(b, 7);
    EXPECT_EQ(t.find(a, 7), ra);
    EXPECT_EQ(t.find(b, 7), rb);
    EXPECT_EQ(t.key(rb)[2], 4u);
    t.clear();
    EXPECT_EQ(t.find(a, 7), -1);
}

TEST(EvaluationMemoTable, ALinkAnswersOnlyForItsRowWordAndValue) {
    table t;
    t.shape(8, 0);
    struct link_args {
        std::int32_t from;
        std::int32_t w;
        std::uint32_t value;
    };
    const link_args a{3, 2, 0x3F800000u};
    // Links that differ from a in one field, until enough of them took a's
    // place: a's follow then finds nothing, never their row.
    const auto other = [&a](std::int32_t field, std::int32_t k) {
        link_args b = a;
        if (field == 0) b.from += k;
        if (field == 1) b.w += k;
        if (field == 2) b.value += static_cast<std::uint32_t>(k);
        return b;
    };
    for (std::int32_t field = 0; field < 3; ++field) {
        SCOPED_TRACE(field);
        std::int32_t displaced = 0;
        for (std::int32_t k = 1; k < 20000 && displaced < 4; ++k) {
            t.link(a.from, a.w, a.value, 1);
            ASSERT_EQ(t.follow(a.from, a.w, a.value), 1);
            const link_args b = other(field, k);
            t.link(b.from, b.w, b.value, 2);
            EXPECT_EQ(t.follow(b.from, b.w, b.value), 2);
            const std::int32_t to = t.follow(a.from, a.w, a.value);
            if (to == -1) ++displaced;
            ASSERT_NE(to, 2) << k;
        }
        EXPECT_EQ(displaced, 4);
    }
    t.link(a.from, a.w, a.value, 1);
    t.clear();
    EXPECT_EQ(t.follow(a.from, a.w, a.value), -1);
}

}  // namespace
