// A child process on a system without /dev/null, as a bare container or a
// careless host presents it: a mount namespace of its own whose /dev is an
// empty tmpfs but for what stands at /dev/null. As root a mount namespace
// alone is made; any other user gets it inside a user namespace of its own
// that maps the user to itself, where the system allows that. Nothing of it
// reaches the machine's own mounts.
#pragma once

#include <string>

namespace test_support {

// What stands at /dev/null in a bare /dev.
enum class dev_null_stand_in {
    nothing,
    folder,
    plain_file,  // with a line in it
};

// Made before the fork; entered in the child, between the fork and an exec,
// with async-signal-safe calls only.
class bare_dev {
public:
    explicit bare_dev(dev_null_stand_in stand_in);

    // In the child: false when the system allows no such namespace here.
    bool enter() const noexcept;

private:
    dev_null_stand_in stand_in;
    std::string uid_map;
    std::string gid_map;
};

// Whether a child can have a bare /dev here.
bool bare_devs_available();

}  // namespace test_support
