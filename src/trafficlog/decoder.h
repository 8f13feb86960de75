#pragma once

// A decoder of a packed log format, as the byte source drives it: the format's members (gzip's, or any
// format's streams written one after another) decoded a step at a time. A decoder is one file that
// defines one of these records; a format names it in its row of kLogFormats (trafficlog/log_formats.h).
// The source does the rest the same for every format: reading the packed bytes, the members one after
// another, zero bytes after the last, a stream cut short, and where a fault lies.

#include <cstddef>
#include <string_view>

struct DecodeStep {
    enum class Outcome {
        Going,        // more to come: `in` is used up, `out` is full, or both
        MemberEnded,  // the member ended and passed its checks (a checksum and a length where it has them)
        Damaged,      // the bytes are not the format's, or fail its checks
    };
    std::size_t consumed = 0;  // bytes of `in` taken
    std::size_t produced = 0;  // bytes written to `out`
    Outcome outcome = Outcome::Going;
};

// The decoder's state is its own, known only in its file; the source holds it without knowing it.
struct DecoderState;

struct Decoder {
    std::string_view (*library)();  // what decodes and its version, as `--version --verbose` says it
    // A state ready for a first member; throws std::bad_alloc when there is no memory for it.
    DecoderState* (*start)();
    void (*nextMember)(DecoderState* state);  // ready for the member that follows one that ended
    void (*end)(DecoderState* state) noexcept;
    // Decodes from `in` into `out` until either is used up or the member ends or is damaged; throws
    // std::bad_alloc when the decoder runs out of memory.
    DecodeStep (*decode)(DecoderState* state, const char* in, std::size_t inSize, char* out, std::size_t outSize);
};
