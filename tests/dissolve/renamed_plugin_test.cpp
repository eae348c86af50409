// PXDSV.PXE copied and loaded under another name, in a program that never
// loads it under its own: the plug-in finds its module, and with it its
// dialog, only by its own file name.
#include "plugin_fixture.h"

namespace {

TEST(RenamedPlugin, CannotFindItsOwnModule) {
    ASSERT_EQ(GetModuleHandleA("PXDSV.PXE"), nullptr) << "PXDSV.PXE is loaded under its own name";
    ASSERT_FALSE(CopyPluginFile("PXDSV.PXE", "DISSOLVE-COPY.PXE").empty());
    const PluginModule& plugin = LoadedPlugin("DISSOLVE-COPY.PXE");
    ASSERT_NE(plugin.module, nullptr);

    ResetHost();
    MovieId movie = AddMovie("source");
    AddFrames(movie, 0, 2, DibSpec());
    Movie(movie).info.flags |= MIF_RANGE;
    Movie(movie).info.firstFrame = 0;
    Movie(movie).info.lastFrame = 1;
    DialogRecord dialog;
    EXPECT_EQ(RunEffectWithDialog(plugin, movie, {PressOk()}, &dialog), 0);
    ExpectOneMessage("ﾓｼﾞｭｰﾙのﾊﾝﾄﾞﾙを取得できません", OwnerWindow());
    std::vector<HostEvent> lookups = EventsOf(POINT_GET_MODULE_HANDLE);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].text, "PXDSV.PXE");
    EXPECT_EQ(lookups[0].result, 0);
    EXPECT_TRUE(dialog.dialogs.empty());
    EXPECT_EQ(CallCount(POINT_GET_NEW_MOVIE_NAME), 0);
    EXPECT_EQ(CallCount(POINT_GLOBAL_ALLOC), 0);
    EXPECT_COURSE_RULES("PXDSV");
}

}  // namespace
