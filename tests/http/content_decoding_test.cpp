// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/ContentDecoding.h"

#include <gtest/gtest.h>

#include <string>

#include "text/Error.h"
#include "tests/support/BodyPieces.h"
#include "tests/support/Compress.h"
#include "tests/support/ExpectError.h"

namespace zelminor {
namespace {

using test::compressed;
using test::Cut;
using test::RecordingSink;
using test::Wrapper;

// Several times the decoder's output buffer, and not too regular.
std::string sampleText() {
    std::string text;
    // The product stays below 160 million and so fits an int. The words hold Latin-1 bytes, which
    // shows that the decoder passes bytes on unchanged. The literal is split before "e" because
    // the compiler would otherwise read that letter as part of the hex escape.
    for (int i = 0; i < 20'000; ++i) text += std::to_string(i * 7919 % 100'003) + ";Gr\xFC\xDF" "e;" + std::to_string(i) + "\r\n";
    return text;
}

AnswerHead headWith(const std::string& encoding, std::uint64_t length) {
    AnswerHead head;
    head.contentType = "text/csv";
    head.contentEncoding = encoding;
    // The length is that of the body as sent, so for a coded answer it is the compressed size and
    // says nothing about the text.
    head.contentLength = length;
    return head;
}

// What reached the sink behind the decoder: the joined bytes and the head it was given.
struct Decoded {
    std::string text;
    AnswerHead head;
};

// Takes one answer through begin(), the writes and end(), and returns what came out on the other
// side. The seed matters only for the random cut.
Decoded decode(const std::string& encoding, const std::string& body, Cut cut, unsigned seed = 1) {
    RecordingSink target;
    ContentDecodingSink sink(target);
    sink.begin(headWith(encoding, body.size()));
    test::writeInPieces(sink, body, cut, seed);
    sink.end();
    // end() must be handed on, as the target has no other sign that the body is complete.
    EXPECT_TRUE(target.ended);
    return {target.bytes, target.head};
}

// Sends the body in one piece and returns the message of the error raised on the way. The target
// belongs to the caller, who can then check how far the answer got before it failed.
std::string errorOf(const std::string& encoding, const std::string& body, RecordingSink& target) {
    return test::errorOf([&] {
        ContentDecodingSink sink(target);
        sink.begin(headWith(encoding, body.size()));
        sink.write(body);
        sink.end();
    });
}

TEST(ContentDecodingTest, CompressedBodiesInflatedHoweverTheyAreCut) {
    const std::string text = sampleText();
    // The coding's name is trimmed and compared without case, and "identity" in a list adds
    // nothing. "deflate" comes in two shapes under one name, with the zlib wrapper and as a raw
    // stream, so the decoder has to tell them apart from the data itself.
    const struct {
        const char* name;
        std::string encoding;
        std::string body;
    } cases[] = {
        {"gzip", "gzip", compressed(text, Wrapper::Gzip)},
        {"x_gzip_any_case", " X-GZip ", compressed(text, Wrapper::Gzip)},
        {"deflate_zlib", "deflate", compressed(text, Wrapper::Zlib)},
        {"deflate_raw", "deflate", compressed(text, Wrapper::Raw)},
        {"gzip_after_identity", "identity, gzip", compressed(text, Wrapper::Gzip)},
        // Concatenated members are one gzip body.
        {"gzip_two_members", "gzip",
         compressed(text.substr(0, 1000), Wrapper::Gzip) + compressed(text.substr(1000), Wrapper::Gzip)},
    };
    for (const auto& c : cases) {
        // Bytewise is the hard cut: wrapper headers, trailers and the seam between two gzip
        // members then arrive one byte at a time, so the decoder must keep its state between
        // writes.
        for (const Cut cut : {Cut::Whole, Cut::Bytewise, Cut::Random}) {
            SCOPED_TRACE(std::string(c.name) + " cut " + std::to_string(static_cast<int>(cut)));
            const Decoded decoded = decode(c.encoding, c.body, cut);
            EXPECT_EQ(decoded.text, text);
            // The target sees a plain body of unknown length.
            EXPECT_EQ(decoded.head.contentEncoding, "");
            // The compressed length would be wrong for the inflated text, so it has to be removed
            // and not passed on.
            EXPECT_FALSE(decoded.head.contentLength);
            EXPECT_EQ(decoded.head.contentType, "text/csv");
        }
    }
}

TEST(ContentDecodingTest, PlainBodiesPassThrough) {
    for (const std::string encoding : {"", "identity", "Identity"}) {
        SCOPED_TRACE(encoding);
        const Decoded decoded = decode(encoding, "a;b\r\n", Cut::Bytewise);
        EXPECT_EQ(decoded.text, "a;b\r\n");
        // Without a coding the announced length still holds and stays: "a;b\r\n" is 5 bytes.
        EXPECT_EQ(decoded.head.contentLength, 5u);
    }
    // No byte at all under a coding is an empty body, not a broken one.
    for (const std::string encoding : {"gzip", "deflate"}) {
        SCOPED_TRACE(encoding);
        EXPECT_EQ(decode(encoding, "", Cut::Whole).text, "");
    }
}

// Refused in begin(): the target never hears of the answer.
TEST(ContentDecodingTest, OtherCodingsRefusedBeforeAnything) {
    // The message quotes the name from the server, so it is made printable first: the 0xFF byte
    // and the carriage return turn into "?", and a name of 100 characters is cut to 40 with "..."
    // behind it. Two gzip layers are refused although one is supported.
    const struct {
        std::string encoding;
        std::string message;
    } cases[] = {
        {"br", "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (br)."},
        {"zstd", "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (zstd)."},
        {"compress", "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (compress)."},
        {"gzip, gzip", "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (gzip, gzip)."},
        {"x-\xFF" "foo\r", "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (x-?foo?)."},
        {std::string(100, 'z'),
         "Der Server hat den Bericht in einer nicht unterstützten Kodierung gesendet (" + std::string(40, 'z') +
             "...)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        RecordingSink target;
        EXPECT_EQ(errorOf(c.encoding, "whatever", target), c.message);
        EXPECT_EQ(target.begins, 0);
        EXPECT_EQ(target.bytes, "");
    }
}

TEST(ContentDecodingTest, BrokenCompressedDataFails) {
    const std::string text = sampleText();
    const std::string gzip = compressed(text, Wrapper::Gzip);
    std::string flipped = gzip;
    // Flipping bits with a mask that isn't zero makes sure the byte really changes. The middle
    // lies in the compressed data, so the gzip header and trailer stay intact.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    const std::string corrupt = "Ungültige Antwort des Servers: Die komprimierten Daten sind beschädigt.";
    const std::string unfinished = "Ungültige Antwort des Servers: Die komprimierten Daten sind unvollständig.";
    // Two faults are told apart. Data that ends too early is "unvollständig", even when just 4 of
    // gzip's 8 trailer bytes are missing and all the text has arrived. Data that is wrong, or that
    // goes on after the end, is "beschädigt". "junk" behind a gzip body is not the start of
    // another member, unlike in the case with two members.
    const struct {
        const char* name;
        std::string encoding;
        std::string body;
        std::string message;
    } cases[] = {
        {"gzip_flipped_byte", "gzip", flipped, corrupt},
        {"gzip_not_compressed", "gzip", "a;b\r\n", corrupt},
        {"gzip_cut_short", "gzip", gzip.substr(0, gzip.size() - 4), unfinished},
        {"deflate_cut_short", "deflate", compressed(text, Wrapper::Zlib).substr(0, 100), unfinished},
        {"deflate_one_byte", "deflate", "x", unfinished},
        {"deflate_trailing_bytes", "deflate", compressed(text, Wrapper::Raw) + "junk", corrupt},
        {"gzip_trailing_bytes", "gzip", gzip + "junk", corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink target;
        EXPECT_EQ(errorOf(c.encoding, c.body, target), c.message);
        // The target must not take a broken body for a finished one. Text inflated before the
        // fault may have reached it, so the missing end() is the sign to go by.
        EXPECT_FALSE(target.ended);
    }
}

}  // namespace
}  // namespace zelminor
