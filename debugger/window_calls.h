// The run-control and pop-up operations the three display windows call,
// gathered in one table so that a test can watch the calls (or stand in for
// an operation) without a board program that breaks or runs.
#pragma once

#include "COMMON/msgs.h"

#include <cstdint>

namespace debugger {

struct WindowCalls {
    char (*is_breakpoint)(std::uint32_t address);
    common::MSGS (*set_breakpoint)(std::uint32_t address);
    common::MSGS (*clear_breakpoint)(std::uint32_t address);
    common::MSGS (*show_breakpoints)();
    common::MSGS (*run_with_bp)();
    common::MSGS (*single_step)(std::uint32_t n);
    common::MSGS (*step_over)(std::uint32_t n);
    common::MSGS (*check_mem_map)(std::uint32_t first, std::uint32_t last);
    char (*enter_expression)(std::uint32_t* value, char type);
};

extern WindowCalls window_calls;

// Every entry back to the run-control module's own operation.
void reset_window_calls();

} // namespace debugger
