#include "ModelDataWriter.h"

#include "CardCanvas.h"
#include "IccProfiles.h"

#include <utility>

namespace {

// Millimetres across the upright card, measured from its left edge (the top
// edge of the card held landscape).
// ISO/IEC 7811: the magnetic stripe reaches from at most 5.54 mm to at least
// 15.82 mm (three tracks) from the card's top edge, along the whole card.
constexpr double kIsoStripeFrom = 5.54;
constexpr double kIsoStripeTo = 15.82;
// The AFNOR band: the same width, 3 mm further in.
constexpr double kAfnorStripeFrom = 8.54;
constexpr double kAfnorStripeTo = 18.82;
// Around a stripe the thermal film is left alone by a further 1 mm.
constexpr double kStripeClearance = 1.0;
// Custom patterns: a rewritable window with a 3 mm border; on the front the lower
// 21 mm of the landscape card, on the back everything below the stripe area.
constexpr double kBorder = 3.0;
constexpr double kCustomFrontFrom = 30.0;
constexpr double kCustomBackFrom = 19.0;

}  // namespace

ModelDataWriter::ModelDataWriter(std::string folder, const CanvasSize& size) : m_folder(std::move(folder)), m_size(size)
{}

bool ModelDataWriter::WriteAll() const
{
    return IccProfiles::WriteSrgb(PathOf("sRGB.icc")) && IccProfiles::WriteCardPrinter(PathOf("cms.icc")) &&
           WriteMasks() && WriteErasePatterns();
}

bool ModelDataWriter::WriteMasks() const
{
    // Black: pure black of the page is printed with the resin panel. The front
    // allows it everywhere; the back keeps resin off the ISO magnetic stripe,
    // where its extra layer would stand between the stripe and the read head.
    CardCanvas front(m_size, CardCanvas::kBlack);
    CardCanvas back(m_size, CardCanvas::kBlack);
    back.FillLengthwiseBand(kIsoStripeFrom, kIsoStripeTo, CardCanvas::kWhite);
    return front.SaveBmp(PathOf("kValid.bmp")) && back.SaveBmp(PathOf("kValidR.bmp"));
}

bool ModelDataWriter::WriteErasePatterns() const
{
    // Black marks the rewritable area: it is erased, and on a card that also
    // takes colour panels no colour is printed there.
    const double width = m_size.card.width;
    const double height = m_size.card.height;

    CardCanvas all(m_size, CardCanvas::kBlack);
    CardCanvas none(m_size, CardCanvas::kWhite);

    CardCanvas iso(m_size, CardCanvas::kWhite);
    iso.FillLengthwiseBand(kIsoStripeFrom, kIsoStripeTo, CardCanvas::kBlack);

    CardCanvas afnor(m_size, CardCanvas::kWhite);
    afnor.FillLengthwiseBand(kAfnorStripeFrom, kAfnorStripeTo, CardCanvas::kBlack);

    CardCanvas magnetic(m_size, CardCanvas::kBlack);
    magnetic.FillLengthwiseBand(kIsoStripeFrom - kStripeClearance, kIsoStripeTo + kStripeClearance, CardCanvas::kWhite);

    CardCanvas custom(m_size, CardCanvas::kWhite);
    custom.FillRect(kCustomFrontFrom, kBorder, width - kBorder, height - kBorder, CardCanvas::kBlack);

    CardCanvas customBack(m_size, CardCanvas::kWhite);
    customBack.FillRect(kCustomBackFrom, kBorder, width - kBorder, height - kBorder, CardCanvas::kBlack);

    return all.SaveBmp(PathOf("erasing_black.bmp")) && none.SaveBmp(PathOf("erasing_white.bmp")) &&
           iso.SaveBmp(PathOf("erasing_ISO.bmp")) && afnor.SaveBmp(PathOf("erasing_AFNOR.bmp")) &&
           magnetic.SaveBmp(PathOf("erasing_Magnetic.bmp")) && custom.SaveBmp(PathOf("erasing_custom.bmp")) &&
           customBack.SaveBmp(PathOf("erasing_custom_r.bmp"));
}
