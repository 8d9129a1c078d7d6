// Fuzz target: arbitrary bytes as a JPEG picture through the render child's
// decoder, its header checks and the conversion into the page's RGB rows.

#include "PictureFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzPicture(PicturePages::Kind::Jpeg, data, size);
}
