// The custom colours of PXCRP.PXE's colour dialog, in a program of its own
// that loads the plug-in itself: they start as the plug-in's table, keep
// what the user defines from one run to the next while the plug-in stays
// loaded, whether the colour dialog or the crop dialog is then cancelled,
// and start afresh once it has been unloaded (nothing is saved).
#include "crop_description.h"
#include "plugin_fixture.h"

namespace {

const int32_t BACKGROUND_BUTTON = CROP_BACKGROUND_BUTTON;
const COLORREF kStart[16] = {
    0x404040, 0xFF8000, 0x80FF00, 0xFF0080, 0x00FF80, 0x8000FF, 0x0080FF, 0xFF8080,
    0x80FF80, 0x8080FF, 0xFFFF80, 0xFF80FF, 0x80FFFF, 0xFFFFC0, 0xFFC0FF, 0xC0FFFF,
};

// One run whose colour dialog offers the custom colours and takes `answer`;
// gives the sixteen colours offered.
std::vector<COLORREF> OfferedColours(const PluginModule& plugin, const ColourAnswer& answer, bool thenOk) {
    ResetHost();
    MovieId movie = AddMovie("source");
    AddFrames(movie, 0, 1, DibSpec());
    DialogRecord dialog;
    int result = RunEffectWithDialog(plugin, movie, {ChooseColour(BACKGROUND_BUTTON, answer),
                                                     thenOk ? PressOk() : PressCancel()},
                                     &dialog);
    EXPECT_EQ(result, thenOk ? 1 : 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_COURSE_RULES("PXCRP");
    if (ColourRequests().size() != 1 || !ColourRequests()[0].hasCustomColours) {
        ADD_FAILURE() << "no custom colours offered";
        return {};
    }
    const COLORREF* offered = ColourRequests()[0].customColours;
    return std::vector<COLORREF>(offered, offered + 16);
}

TEST(CropCustomColours, LastWhileThePluginIsLoaded) {
    ASSERT_EQ(GetModuleHandleA("PXCRP.PXE"), nullptr) << "loaded before the test";
    PluginModule plugin;
    std::string problem;
    ASSERT_TRUE(LoadPluginModule(PluginFile("PXCRP.PXE"), &plugin, &problem)) << problem;
    WatchPluginCalls(plugin.module);

    std::vector<COLORREF> start(kStart, kStart + 16);
    ColourAnswer defineTwoAndCancel;
    defineTwoAndCancel.chosen = false;
    defineTwoAndCancel.customColours = {{0, 0x010203}, {15, 0xABCDEF}};
    EXPECT_EQ(OfferedColours(plugin, defineTwoAndCancel, false), start);

    std::vector<COLORREF> defined = start;
    defined[0] = 0x010203;
    defined[15] = 0xABCDEF;
    ColourAnswer defineOneAndChoose;
    defineOneAndChoose.colour = 0x00FF00;
    defineOneAndChoose.customColours = {{7, 0x777777}};
    EXPECT_EQ(OfferedColours(plugin, defineOneAndChoose, true), defined) << "kept after both dialogs were cancelled";

    defined[7] = 0x777777;
    ColourAnswer nothing;
    nothing.chosen = false;
    EXPECT_EQ(OfferedColours(plugin, nothing, false), defined);

    UnloadPluginModule(&plugin);
    ASSERT_EQ(GetModuleHandleA("PXCRP.PXE"), nullptr) << "still loaded";
    ASSERT_TRUE(LoadPluginModule(PluginFile("PXCRP.PXE"), &plugin, &problem)) << problem;
    WatchPluginCalls(plugin.module);
    EXPECT_EQ(OfferedColours(plugin, nothing, false), start) << "afresh after loading again";
    UnloadPluginModule(&plugin);
}

}  // namespace
