// Run when the build is configured: whether a test process here can have a
// network of its own (status 0), as tests/support/own_network.cpp makes it.
#include "tests/support/private_network.h"

int main() { return test_support::enter_private_network() ? 0 : 1; }
