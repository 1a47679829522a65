/*
 * Turns the command line into a plan: options set its host, port and help flag, and each other
 * word appends one action in the order given. parse_words walks the arguments once and stops at
 * the first bad one, returning its error in place of the plan. The small lookups above it each
 * answer with nothing when a word is not theirs, which lets the parser try one kind of word after
 * another. The button words are shared by parsing and by button_word, so both directions agree.
 */
#include "robot/words.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "robot/output.h"

namespace robot {
namespace {

// Indexed by the value of enum button, so the order here must stay that of the enum: "save" at
// index 2 is button::save.
constexpr const char* k_button_words[5] = {"exit", "load", "save", "predict", "learn"};

// A whole decimal number from 0 to `most`, nothing else.
std::optional<std::uint32_t> number_of(std::string_view text, std::uint32_t most) {
    // The empty text needs its own test, since a search for a non-digit finds none in it. Signs
    // and spaces are refused here; leading zeros pass, so "007" is 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too long for 64 bits comes back as an error; a shorter one is compared with `most`
    // before it is narrowed, so the cast below loses nothing.
    if (error != std::errc() || end != text.data() + text.size() || value > most) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<button> button_named(std::string_view word) {
    for (int b = 0; b < 5; ++b) {
        if (word == k_button_words[b]) return static_cast<button>(b);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> turn_named(std::string_view word) {
    if (word == "left") return force_left_command;
    if (word == "straight") return force_straight_command;
    if (word == "right") return force_right_command;
    return std::nullopt;
}

// The plan goes back to its defaults, so options and words accepted before the error leave no
// trace in the result.
parsed_words failed(std::string error) { return parsed_words{plan{}, std::move(error)}; }

// A word as the errors quote it: escaped, since a script may pass text it
// did not write, and cut as the program's texts are.
std::string quoted(std::string_view word) { return "\"" + printable_head(word) + "\""; }

}  // namespace

// `which` must be one of the five enumerators, as it indexes the table unchecked. The pointer is
// to static text that the caller does not free.
const char* button_word(button which) { return k_button_words[static_cast<int>(which)]; }

// The words "--port 1231 3 left exit" give port 1231 and three actions: 3 steps, command 7 and a
// press of exit. One more word after them would fail, because last_word is then "exit".
parsed_words parse_words(const std::vector<std::string>& arguments) {
    plan p;
    // The word after which nothing may come: exit ends the program, end the
    // conversation.
    std::string last_word;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (word == "--help" || word == "-h") {
            // Parsing goes on after the help option, so a bad word later still makes the whole
            // line an error.
            p.help = true;
            continue;
        }
        if (word == "--host") {
            if (!has_value || arguments[i + 1].empty()) return failed("--host needs a host name or address");
            p.host = arguments[++i];
            // An address in brackets, "[::1]", is taken as that address;
            // a bracket anywhere else names nothing.
            const bool bracketed = p.host.size() >= 3 && p.host.front() == '[' &&
                                   p.host.find_first_of("[]", 1) == p.host.size() - 1;
            // In "[::1]" the first bracket after the opening one is at index 4, the last, so it
            // passes and p.host keeps its brackets. "[]" is too short and "[::1]x" has text after
            // the bracket, so both fail.
            if (!bracketed && p.host.find_first_of("[]") != std::string::npos) {
                return failed("--host " + quoted(p.host) + ": an address in brackets is written [ADDRESS]");
            }
            continue;
        }
        if (word == "--port") {
            // The limit of 65535 makes the cast to 16 bits exact. Zero is within number_of's range
            // and is refused separately.
            const std::optional<std::uint32_t> port = has_value ? number_of(arguments[i + 1], 65535) : std::nullopt;
            if (!port || *port == 0) return failed("--port needs a port number from 1 to 65535");
            p.port = static_cast<std::uint16_t>(*port);
            ++i;
            continue;
        }
        // Options are handled before the last_word test, so "exit --port 1231" is accepted. A
        // negative number such as "-5" ends here as an unknown option.
        if (word.starts_with("-")) return failed("unknown option " + quoted(word));
        if (!last_word.empty()) return failed("nothing may follow " + quoted(last_word) + ", but " + quoted(word) + " does");

        // An empty word has no non-digit either; the first test sends it on to the unknown-word
        // error.
        if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
            const std::optional<std::uint32_t> steps = number_of(word, most_steps);
            // The word is all digits here, so it is shown without quotes, yet still cut if very
            // long.
            if (!steps || *steps == 0) return failed("a number of steps is from 1 to 1000000000, not " + printable_head(word));
            // The button is only a filler for actions that press nothing; it equals the field's
            // default, which keeps comparisons of actions consistent.
            p.actions.push_back({action::kind::steps, *steps, button::exit, word});
        } else if (const std::optional<button> which = button_named(word)) {
            p.actions.push_back({action::kind::press, 0, *which, word});
            if (*which == button::exit) last_word = word;
        } else if (const std::optional<std::uint32_t> turn = turn_named(word)) {
            // Stored like "command 7" for "left", but with the word as written, so the two actions
            // do not compare equal.
            p.actions.push_back({action::kind::command, *turn, button::exit, word});
        } else if (word == "command") {
            const std::optional<std::uint32_t> code =
                has_value ? number_of(arguments[i + 1], last_operator_command) : std::nullopt;
            if (!code) return failed("\"command\" needs an operator command from 0 to 10");
            p.actions.push_back({action::kind::command, *code, button::exit, word});
            // Skips the code just used; otherwise the 7 of "command 7" would be read again as 7
            // steps.
            ++i;
        } else if (word == "end") {
            p.actions.push_back({action::kind::end, 0, button::exit, word});
            last_word = word;
        } else {
            return failed("unknown word " + quoted(word));
        }
    }
    // No arguments at all is a good line too: a plan with default host and port and no actions.
    return parsed_words{p, ""};
}

const char* usage_text() {
    // The numbers in this text are typed by hand: the default host and port repeat those of plan,
    // and the command codes and step limit repeat constants of the header, so a change there needs
    // one here.
    return "usage: kelvarom_robot [--host HOST] [--port PORT] [WORD ...]\n"
           "Drives a running kelvarom_controller as the robot simulator does\n"
           "(HOST 127.0.0.1 and PORT 1230 unless given; each address of a name is\n"
           "tried, and [ADDRESS] is that address). The words act in order:\n"
           "each but a number waits until the program has shown the click before\n"
           "(at most 50 steps) and run the command before; a command before any step\n"
           "gets a step before it, whose number tells the controller that took it.\n"
           "  N              run N steps\n"
           "  learn predict save load exit\n"
           "                 click that button: up for a step, down for the next, up\n"
           "                 again; clicks that no later step takes get steps of\n"
           "                 their own; exit ends the program and comes last. The\n"
           "                 summary says of each click whether the program acted\n"
           "                 on it\n"
           "  left right straight\n"
           "                 force that turn (operator commands 7, 9 and 8) on\n"
           "                 the program's next working step numbered 10 or more:\n"
           "                 a controller's steps below 10 only wait, so the robot\n"
           "                 first steps until then (at most 1000 steps)\n"
           "  command K      send operator command K:\n"
           "                 0/1 switch A off/on, 2/5 switch B off/on,\n"
           "                 10/3 switch C off/on, 4/6 level down/up,\n"
           "                 7/8/9 force left/straight/right, as those words do\n"
           "                 The program keeps one command and runs it at its next\n"
           "                 working step; a display state holds it\n"
           "  end            end the conversation: the program drops its controller\n"
           "                 and the network it has not saved; comes last\n"
           "Without end, the connection closes after the last word and the program\n"
           "keeps its controller for the next one. Without words the robot runs steps\n"
           "until Ctrl-C. Ctrl-C ends the conversation after the step under way and\n"
           "begins no word left, giving up after 5 s; a second Ctrl-C, or a program\n"
           "silent for a second meanwhile, ends the wait at once. A step the program\n"
           "has not finished in 5 s is told, as are a name lookup or connect not\n"
           "answered and a close that does not come; after 60 s the robot gives up\n"
           "(after 15 s on a close).\n"
           "Exit status: 0 every word run, every step answered, every click done and\n"
           "every command run; 1 no connection, the program closed it or did not\n"
           "finish a step, words left after Ctrl-C, a Ctrl-C ended a wait, a click\n"
           "not done or not known to be done, a command not known to be run, a forced\n"
           "one run in a step that only waits, or standard output not written; 2 bad\n"
           "words.\n";
}

}  // namespace robot
