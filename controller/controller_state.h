// The controller's states and the operator's commands, as numbers shared with
// the simulator's operator and the state-output registry.
#pragma once

#include <cstdint>

// The driving states (0 to 4 are also the keys of the reported predictions),
// then the states that hold the motors off for a pause or a display.
enum ControllerState : std::int32_t {
    TURN_LEFT = 0,
    STRAIGHT = 1,
    TURN_RIGHT = 2,
    STOP = 3,
    WAIT_FOR_START = 4,
    PAUSE = 5,
    MODE_SWITCHING = 6,
    NET_LOADED = 7,
    NET_SAVED = 8,
};

// The payload of CMD_SET_OPERATOR_COMMAND; values above 10 are not stored.
enum OperatorCommand : std::int32_t {
    NO_COMMAND = -1,
    SWITCH_A_OFF = 0,
    SWITCH_A_ON = 1,
    SWITCH_B_OFF = 2,
    SWITCH_C_ON = 3,
    LEVEL_DOWN = 4,
    SWITCH_B_ON = 5,
    LEVEL_UP = 6,
    FORCE_TURN_LEFT = 7,
    FORCE_STRAIGHT = 8,
    FORCE_TURN_RIGHT = 9,
    SWITCH_C_OFF = 10,
};
