#include "server/my_host_info.h"

namespace {
constexpr int k_host_name_length = 64;
}  // namespace

myHostInfo::myHostInfo() {
    char name[k_host_name_length + 1] = {};
    // A failure leaves the name empty; the lookup then finds nothing.
    platform::get_host_name(name, k_host_name_length);
    platform::host_entry entry;
    if (platform::get_host_by_name(name, &entry)) hostEntry = std::move(entry);
}

myHostInfo::myHostInfo(const std::string& host, hostType type) {
    platform::host_entry entry;
    switch (type) {
    case HOST_NAME:
        if (platform::get_host_by_name(host.c_str(), &entry)) hostEntry = std::move(entry);
        break;
    case HOST_ADDRESS: {
        const std::uint32_t address = platform::address_from_dotted(host.c_str());
        if (address != INADDR_NONE && platform::get_host_by_addr(address, &entry)) hostEntry = std::move(entry);
        break;
    }
    default: break;
    }
}

std::string myHostInfo::getName() const { return hostEntry ? hostEntry->name : std::string(); }

std::string myHostInfo::getAddress() const {
    if (!hostEntry || hostEntry->addresses.empty()) return std::string();
    return platform::dotted_from_address(hostEntry->addresses.front());
}
