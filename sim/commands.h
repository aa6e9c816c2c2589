// A model's commands as a table: the command byte and the handler that
// answers it, so that a line reads as its list of commands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvi::sim {

template <class Handler>
struct CommandRow {
    uint8_t code;
    Handler handler;
};

// The handler of a command, or null when the table has none.
template <class Handler, size_t N>
const Handler* findCommand(const CommandRow<Handler> (&table)[N], uint8_t code) {
    for (const auto& row : table)
        if (row.code == code) return &row.handler;
    return nullptr;
}

}  // namespace orvi::sim
