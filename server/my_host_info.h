// myHostInfo: the host entry of one lookup (the local host, a host name or a
// dotted IPv4 address).
//
// A lookup that fails leaves no entry and reports nothing; callers check
// found() before they rely on the name or the address. No lookup holds its
// caller beyond g_host_lookup_settings.bound_ms, nor past the moment the
// shutdown flag is raised: one that has not answered by then is given up
// (host_lookup.h) and leaves no entry, as a failed one does; unanswered()
// says why.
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
    // Why the lookup gave no answer, for "server.log" (e.g. "The address of
    // [host] did not come within 2000 ms: the lookup is given up"); empty
    // when it answered, found or not, or when none was made.
    const std::string& unanswered() const { return whyUnanswered; }

private:
    void lookUp(const std::string& text, bool byAddress, std::uint32_t address);

    std::optional<platform::host_entry> hostEntry;
    std::string whyUnanswered;
};
