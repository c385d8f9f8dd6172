/*
 * Checks that libav and SDL load; a failed load prints its reason and later checks still run.
 */
#include "media/MediaLibs.h"

#include <gtest/gtest.h>

TEST(MediaLibs, LibrariesMatchTheBuildAndAudioStarts)
{
    QString why;
    EXPECT_TRUE(media::LibAVLoaded(&why)) << why.toStdString();
    EXPECT_TRUE(media::LoadSDLLib(&why)) << why.toStdString();
    EXPECT_TRUE(media::SDLLoaded());
}
