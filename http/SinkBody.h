// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The answer's body for Beast's parser, never held: each piece it finds goes
// on to the program's BodySink at once. (Inside http/ only.)
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <exception>
#include <string_view>

#include "http/BodySink.h"

namespace zelminor {

// A body that is never held: each piece the parser finds goes straight to
// the sink. A sink's exception is kept and rethrown outside the parser.
struct SinkBody {
    struct value_type {
        BodySink* sink = nullptr;
        std::uint64_t received = 0;
        std::exception_ptr failure;
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
            ec = {};
            std::size_t taken = 0;
            try {
                for (const auto b : boost::beast::buffers_range_ref(buffers)) {
                    body_.sink->write(std::string_view(static_cast<const char*>(b.data()), b.size()));
                    taken += b.size();
                    body_.received += b.size();
                }
            } catch (...) {
                body_.failure = std::current_exception();
                ec = boost::asio::error::operation_aborted;
            }
            return taken;
        }

        void finish(boost::system::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace zelminor
