// The font through the text line: a byte picks the size, the rest is the
// font. The line is rendered without GL, as the text effect renders it
// before the upload.
#include "Exception.h"
#include "FuzzWorkspace.h"
#include "PictureEncoder.h"
#include "TextLine.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzPieces in(data, size);
    int text_size = 1 + in.byte() % 64;
    BytesFile font(in.rest());
    try {
        TextLine line(&font, "AVg o|B\xE9\x01", text_size, TextLine::render_only);
        volatile unsigned char last = line.pixels[static_cast<size_t>(line.texture_width) * TextLine::texture_height - 1];
        (void)last;
    } catch (Exception*) {
    }
    Exception::release_all();
    return 0;
}
