// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/ContentDecoding.h"

#include "http/HttpText.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "text/Error.h"

namespace zelminor {
namespace {

enum class Coding { Identity, Gzip, Deflate };

// Inflated text goes to the target in pieces of at most this size.
constexpr std::size_t kOutputBuffer = 64 * 1024;
// zlib counts its input in 32-bit units.
constexpr std::size_t kMaxInput = std::size_t{1} << 30;

// The coding as the error box can show it: short, printable ASCII.
std::string shown(std::string_view value) {
    constexpr std::size_t kLongest = 40;
    std::string out;
    for (char c : value.substr(0, kLongest)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    if (value.size() > kLongest) out += "...";
    return out;
}

// The one coding to undo; "identity" entries mean none. Anything else, a
// chain of two codings included, is refused.
Coding codingOf(std::string_view value) {
    std::vector<std::string> codings;
    std::string_view rest = value;
    while (true) {
        const std::size_t comma = rest.find(',');
        std::string token(trim(rest.substr(0, comma)));
        std::transform(token.begin(), token.end(), token.begin(), asciiLower);
        if (!token.empty() && token != "identity") codings.push_back(std::move(token));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (codings.empty()) return Coding::Identity;
    if (codings.size() == 1 && (codings[0] == "gzip" || codings[0] == "x-gzip")) return Coding::Gzip;
    if (codings.size() == 1 && codings[0] == "deflate") return Coding::Deflate;
    throw Error("Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (" + shown(trim(value)) +
                ").");
}

Error corruptData() { return Error("Ungültige Antwort des Servers: Die komprimierten Daten sind beschädigt."); }
Error unfinishedData() { return Error("Ungültige Antwort des Servers: Die komprimierten Daten sind unvollständig."); }

// "deflate" should mean a zlib stream, but servers also send raw deflate
// data; as browsers do, the first two bytes tell: a zlib header names
// method 8 with a window of at most 32 KiB, and its check bits make the
// pair a multiple of 31.
bool looksLikeZlibHeader(unsigned char b0, unsigned char b1) {
    return (b0 & 0x0F) == 8 && (b0 >> 4) <= 7 && ((b0 << 8) | b1) % 31 == 0;
}

}  // namespace

struct ContentDecodingSink::Inflater {
    explicit Inflater(Coding c) : coding(c), output(new unsigned char[kOutputBuffer]) {}
    ~Inflater() {
        if (started) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void feed(std::string_view input, BodySink& target, const std::function<void()>& heartbeat);

    void start(int windowBits) {
        const int rc = inflateInit2(&stream, windowBits);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK) throw corruptData();
        started = true;
    }

    Coding coding;
    z_stream stream{};
    bool started = false;
    bool finished = false;  // a stream ended and no byte of a next one has come
    std::string lookAhead;  // deflate: the first bytes, until the wrapper is known
    std::unique_ptr<unsigned char[]> output;
};

// Inflates input and hands the text on to target as it comes out.
void ContentDecodingSink::Inflater::feed(std::string_view input, BodySink& target,
                                         const std::function<void()>& heartbeat) {
    z_stream& z = stream;
    while (!input.empty()) {
        if (finished) {
            // gzip allows several members one after the other; deflate has one stream.
            if (coding != Coding::Gzip) throw corruptData();
            if (inflateReset(&z) != Z_OK) throw corruptData();
            finished = false;
        }
        const std::size_t take = std::min(input.size(), kMaxInput);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z.avail_in = static_cast<uInt>(take);
        bool progress = false;
        do {
            z.next_out = output.get();
            z.avail_out = static_cast<uInt>(kOutputBuffer);
            const int rc = ::inflate(&z, Z_NO_FLUSH);
            if (rc == Z_MEM_ERROR) throw std::bad_alloc();
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw corruptData();
            const std::size_t produced = kOutputBuffer - z.avail_out;
            if (produced > 0) {
                progress = true;
                target.write(std::string_view(reinterpret_cast<const char*>(output.get()), produced));
                if (heartbeat) heartbeat();
            }
            if (rc == Z_STREAM_END) {
                finished = true;
                break;
            }
        } while (z.avail_out == 0);
        const std::size_t consumed = take - z.avail_in;
        if (consumed == 0 && !progress && !finished) throw corruptData();
        input.remove_prefix(consumed);
    }
}

ContentDecodingSink::ContentDecodingSink(BodySink& target, std::function<void()> heartbeat)
    : target_(target), heartbeat_(std::move(heartbeat)) {}
ContentDecodingSink::~ContentDecodingSink() = default;

void ContentDecodingSink::begin(const AnswerHead& head) {
    inflater_.reset();
    const Coding coding = codingOf(head.contentEncoding);
    if (coding == Coding::Identity) {
        target_.begin(head);
        return;
    }
    inflater_ = std::make_unique<Inflater>(coding);
    AnswerHead decoded = head;
    decoded.contentEncoding.clear();
    decoded.contentLength.reset();  // unknown until the last byte is inflated
    target_.begin(decoded);
}

void ContentDecodingSink::write(std::string_view bytes) {
    if (!inflater_) {
        target_.write(bytes);
        return;
    }
    if (bytes.empty()) return;
    Inflater& f = *inflater_;
    if (!f.started) {
        if (f.coding == Coding::Gzip) {
            f.start(15 + 16);
        } else {
            const std::size_t take = std::min(2 - f.lookAhead.size(), bytes.size());
            f.lookAhead.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (f.lookAhead.size() < 2) return;
            const auto b0 = static_cast<unsigned char>(f.lookAhead[0]);
            const auto b1 = static_cast<unsigned char>(f.lookAhead[1]);
            f.start(looksLikeZlibHeader(b0, b1) ? 15 : -15);
            const std::string head = std::move(f.lookAhead);
            f.lookAhead.clear();
            f.feed(head, target_, heartbeat_);
        }
    }
    f.feed(bytes, target_, heartbeat_);
}

void ContentDecodingSink::end() {
    if (inflater_) {
        const Inflater& f = *inflater_;
        // No byte at all is an empty body; anything else must have reached
        // the end of its compressed stream.
        if (f.started ? !f.finished : !f.lookAhead.empty()) throw unfinishedData();
    }
    target_.end();
}

}  // namespace zelminor
