/*
 * Checks how the linked SIP stack was built: its version string and options, that an ALSA audio
 * driver is present, and that the peer client program exists and can be run.
 */
#include <gtest/gtest.h>

#include <pjlib.h>
#include <pjmedia-audiodev/audiodev.h>
#include <pjmedia.h>
#include <pjsua-lib/pjsua.h>

#include <string>
#include <unistd.h>

TEST(pjproject, IsTheVersionWeBuiltWith)
{
    EXPECT_STREQ(pj_get_version(), "2.12.1");
    EXPECT_EQ(PJMEDIA_HAS_VIDEO, 0);
    EXPECT_GE(PJSUA_MAX_CALLS, 8);
}

TEST(pjproject, SoundGoesThroughAlsa)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    pj_caching_pool pool;
    pj_caching_pool_init(&pool, nullptr, 0);
    ASSERT_EQ(pjmedia_aud_subsys_init(&pool.factory), PJ_SUCCESS);
    bool alsa = false;
    pjmedia_aud_subsys* audio = pjmedia_get_aud_subsys();
    // ALSA counts if it appears among the registered driver factories or as the driver of any
    // device.
    for (unsigned i = 0; i < audio->drv_cnt; ++i)
        alsa = alsa || (audio->drv[i].f && std::string(audio->drv[i].name).find("ALSA") != std::string::npos);
    for (unsigned i = 0; i < pjmedia_aud_dev_count(); ++i) {
        pjmedia_aud_dev_info info;
        if (pjmedia_aud_dev_get_info(static_cast<pjmedia_aud_dev_index>(i), &info) == PJ_SUCCESS)
            alsa = alsa || std::string(info.driver) == "ALSA";
    }
    EXPECT_TRUE(alsa) << audio->drv_cnt << " drivers";
    // Shuts down in the reverse order of setup.
    pjmedia_aud_subsys_shutdown();
    pj_caching_pool_destroy(&pool);
    pj_shutdown();
}

TEST(pjproject, ThePeerClientWasBuilt)
{
    // PJSUA_PEER is a path to the program; X_OK asks whether it is executable.
    EXPECT_EQ(access(PJSUA_PEER, X_OK), 0) << PJSUA_PEER;
}
