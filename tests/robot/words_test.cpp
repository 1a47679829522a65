// kelvarom_robot's command line: what each word and option asks for, and
// the words it refuses with the reason it gives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot/words.h"

namespace {

using robot::action;
using robot::button;
using kind = robot::action::kind;

// The fields a kind has no use for get fixed fillers, here button::exit, so a whole expected plan
// can be compared with the parsed one. The word is the number in decimal: steps(300) carries
// "300".
action steps(std::uint32_t n) { return {kind::steps, n, button::exit, std::to_string(n)}; }
// The expected word comes from robot::button_word itself, so these cases check which button is
// pressed, not how that function spells it.
action click(button which) { return {kind::press, 0, which, robot::button_word(which)}; }
// The word is the one that named the command, not its number: "left" gives code 7 with "left",
// while "command" "10" gives code 10 with "command".
action command(std::uint32_t code, const char* word) { return {kind::command, code, button::exit, word}; }
action end() { return {kind::end, 0, button::exit, "end"}; }

// The default host and port are what the parser must give when the words hold no --host or --port.
robot::plan plan_of(std::vector<action> actions, std::string host = "127.0.0.1", std::uint16_t port = 1230) {
    robot::plan p;
    p.host = std::move(host);
    p.port = port;
    p.actions = std::move(actions);
    return p;
}

TEST(RobotWords, EachWordAndOptionBecomesItsActionInOrder) {
    struct Case {
        std::vector<std::string> words;
        robot::plan expected;
    };
    // Built from a bare robot::plan rather than plan_of, so apart from the help flag it expects
    // the host, port and actions a plan starts with.
    robot::plan help;
    help.help = true;
    // "command" takes just the one word after it: in "command" "10" "1000000000" the 10 is a code,
    // and the next number is a step count at its upper limit.
    const Case cases[] = {
        {{}, plan_of({})},
        {{"learn", "300", "save", "predict", "100"},
         plan_of({click(button::learn), steps(300), click(button::save), click(button::predict), steps(100)})},
        {{"load", "exit"}, plan_of({click(button::load), click(button::exit)})},
        {{"left", "right", "straight"},
         plan_of({command(7, "left"), command(9, "right"), command(8, "straight")})},
        {{"command", "0", "command", "10", "1000000000"},
         plan_of({command(0, "command"), command(10, "command"), steps(1000000000)})},
        {{"--host", "robot.local", "--port", "4000", "1", "end"}, plan_of({steps(1), end()}, "robot.local", 4000)},
        // An address in brackets stays in them: the connect takes it as that
        // address.
        {{"--host", "[::1]"}, plan_of({}, "[::1]")},
        {{"--host", "[fe80::1%lo]"}, plan_of({}, "[fe80::1%lo]")},
        // Options may stand anywhere.
        {{"2", "--port", "65535"}, plan_of({steps(2)}, "127.0.0.1", 65535)},
        {{"--help"}, help},
    };
    // The joined words go into the trace, so a failure names its case; an EXPECT does not stop the
    // loop, and the remaining cases still run.
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        const robot::parsed_words parsed = robot::parse_words(c.words);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.result, c.expected);
    }
}

TEST(RobotWords, AWordItDoesNotKnowIsRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // The numbers sit just past each limit or would wrap in a narrower type: 65536 becomes 0 in 16
    // bits, and 99999999999999999999 does not fit in 64. The refusal must still quote the digits
    // as typed. "-5" is refused as an option, not as a step count out of range. In the escaped
    // cases a \x escape runs on over every hex digit after it, so a new case must not put one
    // straight behind it.
    const Case cases[] = {
        {{"10", "jump"}, "unknown word \"jump\""},
        {{"Save"}, "unknown word \"Save\""},
        {{""}, "unknown word \"\""},
        {{"0"}, "a number of steps is from 1 to 1000000000, not 0"},
        {{"1000000001"}, "a number of steps is from 1 to 1000000000, not 1000000001"},
        {{"99999999999999999999"}, "a number of steps is from 1 to 1000000000, not 99999999999999999999"},
        {{"-5"}, "unknown option \"-5\""},
        {{"--verbose"}, "unknown option \"--verbose\""},
        {{"command"}, "\"command\" needs an operator command from 0 to 10"},
        {{"command", "11"}, "\"command\" needs an operator command from 0 to 10"},
        {{"command", "left"}, "\"command\" needs an operator command from 0 to 10"},
        {{"--port"}, "--port needs a port number from 1 to 65535"},
        {{"--port", "0"}, "--port needs a port number from 1 to 65535"},
        {{"--port", "65536"}, "--port needs a port number from 1 to 65535"},
        {{"--port", "12a"}, "--port needs a port number from 1 to 65535"},
        {{"--host"}, "--host needs a host name or address"},
        {{"--host", ""}, "--host needs a host name or address"},
        {{"--host", "[::1"}, "--host \"[::1\": an address in brackets is written [ADDRESS]"},
        {{"--host", "[]"}, "--host \"[]\": an address in brackets is written [ADDRESS]"},
        {{"--host", "[[::1]]"}, "--host \"[[::1]]\": an address in brackets is written [ADDRESS]"},
        {{"--host", "[::1]:1230"}, "--host \"[::1]:1230\": an address in brackets is written [ADDRESS]"},
        // A bracket outside that form is no name either.
        {{"--host", "::1]"}, "--host \"::1]\": an address in brackets is written [ADDRESS]"},
        {{"--host", "]"}, "--host \"]\": an address in brackets is written [ADDRESS]"},
        {{"--host", "fe80::1%lo]"}, "--host \"fe80::1%lo]\": an address in brackets is written [ADDRESS]"},
        {{"--host", "host[1]"}, "--host \"host[1]\": an address in brackets is written [ADDRESS]"},
        // Nothing comes after the end of the conversation or of the program.
        {{"end", "5"}, "nothing may follow \"end\", but \"5\" does"},
        {{"5", "exit", "save"}, "nothing may follow \"exit\", but \"save\" does"},
        // A script may pass text it did not write: quoted escaped.
        {{"x\x1b]0;TITLE\a"}, "unknown word \"x\\e]0;TITLE\\a\""},
        {{"--x\x9b\\"}, "unknown option \"--x\\x9b\\\\\""},
        {{"end", "\n\x1b[2J"}, "nothing may follow \"end\", but \"\\n\\e[2J\" does"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        // The whole message is compared, quotes and escapes included, so rewording a refusal means
        // changing its case here. The result that comes with an error is not checked.
        EXPECT_EQ(robot::parse_words(c.words).error, c.error);
    }
}

}  // namespace
