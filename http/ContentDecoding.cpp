#include "http/ContentDecoding.h"

namespace zelminor {

// Pass-through until the decoder is built.
struct ContentDecodingSink::Inflater {};

ContentDecodingSink::ContentDecodingSink(BodySink& target) : target_(target) {}
ContentDecodingSink::~ContentDecodingSink() = default;

void ContentDecodingSink::begin(const AnswerHead& head) { target_.begin(head); }
void ContentDecodingSink::write(std::string_view bytes) { target_.write(bytes); }
void ContentDecodingSink::end() { target_.end(); }

}  // namespace zelminor
