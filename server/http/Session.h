#pragma once

#include "server/http/ByteBudget.h"
#include "server/http/ConnectionTable.h"
#include "server/http/HttpServer.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <string>

namespace zaz::server {

// What every connection of one server shares.
struct ServingContext {
    const HttpServer::Config& config;
    const RequestHandler& handler;
    const HttpServer::RequestLog& log;
    boost::asio::thread_pool& workers;
    ConnectionTable& connections;
    ByteBudget& bodies;
    const std::atomic<bool>& stopping; // no new requests; open ones may finish
    const std::atomic<bool>& cutting;  // the time to finish is over: open streams end now
    boost::asio::ssl::context* tls;    // null: plain HTTP
};

// Serves one accepted connection, entry `id` of the connection table, until it closes.
void serveConnection(boost::asio::ip::tcp::socket socket, std::uint64_t id, std::string peerAddress,
                     ServingContext& context);

} // namespace zaz::server
