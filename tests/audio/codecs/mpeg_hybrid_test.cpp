// The granule-wide hybrid filter bank (fast transform, four sub-bands at a
// time) against the one-sub-band form of the standard's definition.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/codecs/aud_mpeg_decoder.h"
#include "audio/codecs/aud_mpeg_imdct.h"

namespace {

// Runs the same random spectrum and overlap through the granule-wide filter bank and through the
// one-sub-band form, then compares both the samples and the overlap left behind. Each side keeps
// its own overlap across two granules, so an error in what the first one stores also shows in the
// second one's output.
TEST(MpegHybrid, GranuleEqualsTheDefinitionForEveryBlockKind)
{
    AUD::MPEGDecoder::initTables();
    // The counts below 32 cover a number that is no multiple of four, mixed blocks with only their
    // long sub-bands, and an empty spectrum whose output comes from the overlap alone.
    const struct {
        int blockType;
        bool mixed;
        int subbands;
    } cases[] = {{0, false, 32}, {1, false, 32}, {2, false, 32}, {3, false, 32}, {2, true, 32}, {0, false, 9},
        {2, true, 2}, {0, false, 0}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "block type " << c.blockType << (c.mixed ? " mixed" : "") << ", "
                                        << c.subbands << " sub-bands");
        float overlap[18][32], refOverlap[32][18];
        for (int i = 0; i < 18; ++i)
            for (int sb = 0; sb < 32; ++sb)
                overlap[i][sb] = refOverlap[sb][i] = u(rng);
        // Two granules, so the overlap written by the first is used by the second.
        for (int gr = 0; gr < 2; ++gr) {
            // Lines past the coded sub-bands stay zero, yet all 32 sub-bands are compared, since
            // an uncoded one must still play out its overlap.
            float xr[576] = {};
            for (int i = 0; i < 18 * c.subbands; ++i)
                xr[i] = u(rng);
            float out[18][32];
            AUD::MPEGIMDCT::granule(xr, c.blockType, c.mixed, c.subbands, overlap, out);
            for (int sb = 0; sb < 32; ++sb) {
                // In a mixed block the two lowest sub-bands are long ones, so they take type 0.
                const int bt = c.blockType == 2 && c.mixed && sb < 2 ? 0 : c.blockType;
                float t[18];
                AUD::MPEGIMDCT::subband(xr + 18 * sb, bt, refOverlap[sb], t);
                for (int i = 0; i < 18; ++i) {
                    // granule() includes the frequency inversion and subband() does not, so odd
                    // samples of odd sub-bands change sign here: sub-band 3 flips sample 5 but not
                    // sample 4.
                    const float want = (sb & 1) && (i & 1) ? -t[i] : t[i];
                    ASSERT_NEAR(want, out[i][sb], 2e-5) << "granule " << gr << " sub-band " << sb << " sample " << i;
                    ASSERT_NEAR(refOverlap[sb][i], overlap[i][sb], 2e-5)
                        << "overlap, sub-band " << sb << " sample " << i;
                }
            }
        }
    }
}

}  // namespace
