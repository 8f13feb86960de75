#pragma once

// The decoders of gzip: zlib's everywhere, ISA-L's where the build found it (LOG2SCENARIO_HAVE_ISAL),
// and the one the build chose for the program (gzip_decoder.cpp), which the format's row names.

#include <string_view>

#include "trafficlog/decoder.h"

std::string_view zlibLibrary();
DecoderState* startZlibGzip();
void nextZlibGzipMember(DecoderState* state);
void endZlibGzip(DecoderState* state) noexcept;
DecodeStep decodeZlibGzip(DecoderState* state, const char* in, std::size_t inSize, char* out, std::size_t outSize);

inline constexpr Decoder kZlibGzip{.library = &zlibLibrary,
                                   .start = &startZlibGzip,
                                   .nextMember = &nextZlibGzipMember,
                                   .end = &endZlibGzip,
                                   .decode = &decodeZlibGzip};

#if LOG2SCENARIO_HAVE_ISAL
std::string_view isalLibrary();
DecoderState* startIsalGzip();
void nextIsalGzipMember(DecoderState* state);
void endIsalGzip(DecoderState* state) noexcept;
DecodeStep decodeIsalGzip(DecoderState* state, const char* in, std::size_t inSize, char* out, std::size_t outSize);

inline constexpr Decoder kIsalGzip{.library = &isalLibrary,
                                   .start = &startIsalGzip,
                                   .nextMember = &nextIsalGzipMember,
                                   .end = &endIsalGzip,
                                   .decode = &decodeIsalGzip};
#endif

// The program's gzip decoder.
extern const Decoder kGzipDecoder;

// Every gzip decoder built in: the tests and the fuzz target hold them to each other.
inline constexpr const Decoder* kGzipDecoders[] = {
    &kZlibGzip,
#if LOG2SCENARIO_HAVE_ISAL
    &kIsalGzip,
#endif
};
