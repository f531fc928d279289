#pragma once

#include "server/routes/Router.h"
#include "server/services/AccountService.h"
#include "server/services/TranscriptionStreams.h"

namespace zaz::server {

// Streamed transcription: an utterance posted in pieces while it is spoken.
//   POST /transcribe/stream                   {"sample_rate": 48000, "language": "en"} -> {"stream_id"}
//   POST /transcribe/stream/ID/audio?offset=N 16-bit little-endian mono samples        -> {"partial"}
//   POST /transcribe/stream/ID/end?offset=N   the last samples, possibly none           -> {"text"}
// The id comes back in an X-Stream-Id header too and is part of every later path, so a balancer in
// front of several services can keep a stream's requests on the one that holds it.
class StreamRoutes {
public:
    // The most one piece may carry: far more than the desktop program sends between two replies.
    static constexpr std::size_t kMaxPieceBytes = 1024 * 1024;

    StreamRoutes(AccountService& accounts, TranscriptionStreams& streams);
    void addTo(Router& router);

private:
    Reply open(const Request& request);
    Reply piece(const Request& request, bool last);

    AccountService& m_accounts;
    TranscriptionStreams& m_streams;
};

} // namespace zaz::server
