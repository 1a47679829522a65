// LC_CTYPE set for a test, and set back when the object goes: for code whose
// output depends on the character set (a report's bytes shown as UTF-8
// characters or escaped).
#pragma once

#include <clocale>
#include <string>

namespace test_support {

class character_set {
public:
    explicit character_set(const char* locale) : before(std::setlocale(LC_CTYPE, nullptr)) {
        set = std::setlocale(LC_CTYPE, locale) != nullptr;
    }
    ~character_set() { std::setlocale(LC_CTYPE, before.c_str()); }
    character_set(const character_set&) = delete;
    character_set& operator=(const character_set&) = delete;
    bool set = false;

private:
    std::string before;
};

}  // namespace test_support
