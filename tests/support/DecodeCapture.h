#ifndef TEST_DECODECAPTURE_H
#define TEST_DECODECAPTURE_H

#include "Exception.h"
#include "PictureEncoder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

// A decoder run on bytes: the picture, or the message it failed with, and
// what it printed on standard error meanwhile.
template <typename Decoder>
struct Decoded {
    std::unique_ptr<Decoder> image;
    std::string error;
    std::string printed;
};

template <typename Decoder>
Decoded<Decoder> decode_capturing(const std::string& bytes)
{
    BytesFile file(bytes);
    Decoded<Decoder> result;
    testing::internal::CaptureStderr();
    try {
        result.image.reset(new Decoder(&file));
    } catch (FatalException* e) {
        result.error = e->get_message();
    }
    result.printed = testing::internal::GetCapturedStderr();
    return result;
}

#endif
