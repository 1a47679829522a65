// Lookups on workers that their callers wait for no longer than they choose,
// and the host entries made of them.
#include "server/host_lookup.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/thread.h"
#include "server/my_host_info.h"
#include "server/process_state.h"
#include "tests/server/scripted_lookups.h"
#include "tests/support/eventually.h"
#include "tests/support/report_text_printer.h"

namespace {

using namespace std::chrono_literals;
using state = host_lookup::state;
using server_test::own_host_name;
using test_support::eventually;

std::uint32_t address_of(const char* dotted) { return platform::address_from_dotted(dotted); }

class HostLookup : public testing::Test {
protected:
    void TearDown() override {
        g_host_lookup_settings = host_lookup_settings{};
        g_shutdown_requested = 0;
    }

    server_test::scripted_lookups lookups;
};

TEST_F(HostLookup, AnAnswerWithinTheWaitIsTheResolversAnswer) {
    lookups.answer("simhost", "simhost");
    lookups.answer("10.1.2.3", "late.example", 200ms);
    struct Case {
        const char* what;
        host_lookup lookup;
        state ends_in;
        const char* name;
    };
    Case cases[] = {
        {"a name found at once", host_lookup::of_name("simhost"), state::found, "simhost"},
        {"a name not found", host_lookup::of_name("nohost"), state::not_found, ""},
        {"an address found late", host_lookup::of_address(address_of("10.1.2.3")), state::found, "late.example"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.lookup.current(), state::not_started) << c.what;
        c.lookup.start();
        EXPECT_EQ(c.lookup.wait_until(host_lookup::clock::now() + 30s), c.ends_in) << c.what;
        EXPECT_EQ(c.lookup.entry().name, c.name) << c.what;
        EXPECT_EQ(c.lookup.unanswered_text(c.ends_in, "it", 30000), report_text()) << c.what;
    }
    EXPECT_TRUE(eventually([] { return host_lookups_under_way() == 0; }));
}

// A lookup whose resolver does not answer: each wait ends at its deadline,
// or sooner once its stop flag is set; the worker left behind ends when the
// resolver lets go, freeing what it shared with the caller who has gone.
TEST_F(HostLookup, AWaitEndsAtItsDeadlineOrItsStopAndTheWorkerLeftBehindEndsWhenTheResolverDoes) {
    lookups.hold("10.1.2.3");
    {
        host_lookup lookup = host_lookup::of_address(address_of("10.1.2.3"));
        lookup.start();
        EXPECT_EQ(lookup.wait_until(host_lookup::clock::now() + 100ms), state::under_way);
        EXPECT_EQ(lookup.unanswered_text(state::under_way, "10.1.2.3", 100),
                  "The name of [" + outside("10.1.2.3") + "] did not come within 100 ms: the lookup is given up");
        const std::atomic<std::uint8_t> stop{1};
        const auto before = host_lookup::clock::now();
        EXPECT_EQ(lookup.wait_until(before + 60s, &stop), state::under_way);
        EXPECT_LT(host_lookup::clock::now() - before, 30s) << "the wait did not see its stop flag";
    }
    EXPECT_TRUE(eventually([this] { return lookups.holding() == 1; }));
    EXPECT_EQ(host_lookups_under_way(), 1u);
    lookups.let_go();
    EXPECT_TRUE(eventually([] { return host_lookups_under_way() == 0; })) << "the worker left behind never ended";
}

// Workers left behind count: beyond the most at a time no lookup is made,
// and the resolver is not asked, until one has ended.
TEST_F(HostLookup, BeyondTheMostUnderWayNoLookupIsMadeUntilOneHasEnded) {
    g_host_lookup_settings.most_under_way = 2;
    lookups.hold("10.0.0.1");
    lookups.hold("10.0.0.2");
    lookups.answer("10.0.0.3", "third");
    for (const char* held : {"10.0.0.1", "10.0.0.2"}) host_lookup::of_address(address_of(held)).start();
    host_lookup refused = host_lookup::of_address(address_of("10.0.0.3"));
    refused.start();
    EXPECT_EQ(refused.current(), state::too_many);
    EXPECT_EQ(refused.unanswered_text(state::too_many, "10.0.0.3", 0),
              "The name of [" + outside("10.0.0.3") +
                  "] is not looked up: 2 lookups are under way, the most at a time");
    EXPECT_TRUE(eventually([this] { return lookups.holding() == 2; }));
    EXPECT_EQ(lookups.asked("10.0.0.3"), 0);

    lookups.let_go();
    ASSERT_TRUE(eventually([] { return host_lookups_under_way() == 0; }));
    host_lookup made = host_lookup::of_address(address_of("10.0.0.3"));
    made.start();
    EXPECT_EQ(made.wait_until(host_lookup::clock::now() + 30s), state::found);
}

TEST_F(HostLookup, ALookupThatGetsNoThreadIsNotMade) {
    platform::fail_thread_starts_for_tests(1);
    host_lookup lookup = host_lookup::of_name("simhost");
    lookup.start();
    EXPECT_EQ(lookup.current(), state::no_thread);
    EXPECT_EQ(lookup.unanswered_text(state::no_thread, "simhost", 0),
              "The address of [" + outside("simhost") +
                  "] is not looked up: no thread could be started for the lookup");
    EXPECT_EQ(host_lookups_under_way(), 0u);
    EXPECT_EQ(lookups.asked("simhost"), 0);
}

// The local host's entry and any other: a lookup that does not answer is
// given up at the bound, or at once when a shutdown has begun, and says so.
TEST_F(HostLookup, AHostInfoGivesItsLookupUpAtTheBoundOrAtOnceOnAShutdown) {
    g_host_lookup_settings.bound_ms = 200;
    lookups.hold("*");
    lookups.hold("10.1.2.3");
    const myHostInfo local;
    EXPECT_FALSE(local.found());
    EXPECT_EQ(local.getName(), "");
    EXPECT_EQ(local.getAddress(), "");
    EXPECT_EQ(local.unanswered(),
              "The address of [" + outside(own_host_name()) + "] did not come within 200 ms: the lookup is given up");
    const myHostInfo remote("10.1.2.3", HOST_ADDRESS);
    EXPECT_EQ(remote.unanswered(),
              "The name of [" + outside("10.1.2.3") + "] did not come within 200 ms: the lookup is given up");

    g_host_lookup_settings.bound_ms = 60000;
    g_shutdown_requested = 1;
    const auto before = host_lookup::clock::now();
    const myHostInfo during_a_shutdown;
    EXPECT_FALSE(during_a_shutdown.found());
    EXPECT_LT(host_lookup::clock::now() - before, 30s) << "the lookup held a shutdown";
}

}  // namespace
