// myHostInfo: the host entry of one lookup (the local host, a host name or a
// dotted IPv4 address).
//
// A lookup that fails leaves no entry and reports nothing; callers check
// found() before they rely on the name or the address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sockets.h"

enum hostType : std::int32_t { HOST_NAME = 0, HOST_ADDRESS = 1 };

class myHostInfo {
public:
    // The local host: its name (empty when it cannot be read), looked up.
    myHostInfo();
    // HOST_NAME: a forward lookup of `host`. HOST_ADDRESS: a reverse lookup
    // of the dotted address `host`; a text that is no dotted address gives no
    // entry without a lookup. Any other type: no entry.
    myHostInfo(const std::string& host, hostType type);

    bool found() const { return hostEntry.has_value(); }
    // The entry's official name; empty without an entry.
    std::string getName() const;
    // The dotted text of the entry's first address; empty without one.
    std::string getAddress() const;

private:
    std::optional<platform::host_entry> hostEntry;
};
