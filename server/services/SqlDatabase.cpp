/*
 * Reads result cells as text or integers, and wraps a connection's BEGIN and COMMIT in an object
 * whose destructor rolls back whatever was not committed.
 */
#include "server/services/SqlDatabase.h"

#include <charconv>

namespace zaz::server {

std::string SqlRows::text(std::size_t row, std::size_t column) const {
    return m_rows.at(row).at(column).value_or(std::string());
}

std::int64_t SqlRows::integer(std::size_t row, std::size_t column) const {
    const auto& value = m_rows.at(row).at(column);
    if (!value)
        return 0;
    std::int64_t number = 0;
    // The whole cell must parse: "42" gives 42, while "42x", "" or a number beyond the int64 range
    // throws.
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    if (error != std::errc() || end != value->data() + value->size())
        throw DatabaseError("not a number in column " + std::to_string(column), DatabaseError::Kind::Other);
    return number;
}

SqlTransaction::SqlTransaction(SqlConnection& connection)
    : m_connection(connection) {
    m_connection.begin();
}

SqlTransaction::~SqlTransaction() {
    if (m_done)
        return;
    try {
        m_connection.script("ROLLBACK");
    } catch (...) {
        // A connection that broke has no transaction left to roll back.
    }
}

void SqlTransaction::commit() {
    m_connection.script("COMMIT");
    // Set only after COMMIT returns, so a COMMIT that throws still leaves the destructor to roll
    // back.
    m_done = true;
}

} // namespace zaz::server
