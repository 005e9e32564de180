// The "video" value after "efifb:": each form of item, the order of the forms, items that
// fail halfway and leave the record alone, and later items and calls overriding earlier ones.
#include <gtest/gtest.h>

#include "video_options.h"
#include "video_request_print.h"

#include <initializer_list>

namespace {

using namespace pelko::efi;

constexpr int32_t any = video_any_pixel_format;

video_request_record resolution(uint32_t w, uint32_t h, int32_t format, uint8_t bpp) {
    return {video_by_resolution, w, h, format, bpp};
}

// Each case starts from the load value, all zero, and parses its texts in turn.
TEST(VideoOptions, ItemsSetTheRequest) {
    struct {
        std::initializer_list<const char*> texts;
        video_request_record want;
    } const rows[] = {
        {{""}, {video_keep, 0, 0, 0, 0}},
        {{"mode=3"}, {video_by_number, 3, 0, 0, 0}},
        {{"mode=0x10"}, {video_by_number, 16, 0, 0, 0}},
        {{"mode=0X1f"}, {video_by_number, 31, 0, 0, 0}},
        {{"mode=010"}, {video_by_number, 8, 0, 0, 0}},
        {{"mode="}, {video_by_number, 0, 0, 0, 0}},
        {{"mode=,"}, {video_by_number, 0, 0, 0, 0}},
        {{"mode=4294967298"}, {video_by_number, 2, 0, 0, 0}}, // the low 32 bits
        {{"1024x768"}, resolution(1024, 768, any, 0)},
        {{"1024x768-rgb"}, resolution(1024, 768, video_rgb_pixel_format, 0)},
        {{"1024x768-bgr"}, resolution(1024, 768, video_bgr_pixel_format, 0)},
        {{"1024x768-24"}, resolution(1024, 768, any, 24)},
        {{"1024x768-288"}, resolution(1024, 768, any, 32)}, // the low 8 bits
        {{"4294968320x768"}, resolution(1024, 768, any, 0)},
        {{"0x768"}, resolution(0, 768, any, 0)}, // decimal only: width 0
        {{"010x020"}, resolution(10, 20, any, 0)},
        {{"auto"}, {video_auto, 0, 0, 0, 0}},
        {{"auto,"}, {video_auto, 0, 0, 0, 0}},
        {{"list"}, {video_list, 0, 0, 0, 0}},
        {{"auto,list"}, {video_list, 0, 0, 0, 0}},
        {{"list,auto"}, {video_auto, 0, 0, 0, 0}},
        // A later item writes only its own fields.
        {{"1024x768,mode=2"}, {video_by_number, 2, 768, any, 0}},
        {{"800x600-16,auto"}, {video_auto, 800, 600, any, 16}},
        {{"mode=5,640x480-rgb"}, resolution(640, 480, video_rgb_pixel_format, 0)},
        {{"foo,,1024x768"}, resolution(1024, 768, any, 0)},
        {{",1024x768"}, resolution(1024, 768, any, 0)},
        {{"mode=3x,auto"}, {video_auto, 0, 0, 0, 0}},
        {{"1024x768-rgbx,list"}, {video_list, 0, 0, 0, 0}},
        // Every call continues from the record the one before left.
        {{"1024x768-bgr", "mode=7"}, {video_by_number, 7, 768, video_bgr_pixel_format, 0}},
        {{"list", "", "bogus"}, {video_list, 0, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        video_request = {};
        for (const char* text : r.texts) {
            parse_video_options(text);
        }
        EXPECT_EQ(video_request, r.want) << "'" << *r.texts.begin() << "'...";
    }
}

// An item that fails every form, some of them only at their last character, leaves every
// field as it was.
TEST(VideoOptions, UnrecognisedItemsLeaveTheRequestAlone) {
    const video_request_record before = {video_list, 7, 9, video_bgr_pixel_format, 16};
    for (const char* text :
         {"mode=3x",   "Mode=3",       "mode=-1",        "1024X768",  "1024x",     "x768",
          "1024x768-", "1024x768-RGB", "1024x768-rgb32", "1024x768 ", " 1024x768", "+1024x768",
          "1024x-768", "autox",        "lists",          "Auto",      "auto ",     ",",
          ",,",        "1024x768--24", "1024x768-24x"}) {
        video_request = before;
        parse_video_options(text);
        EXPECT_EQ(video_request, before) << "'" << text << "'";
    }
}

TEST(VideoOptions, StartsWithComparesThePrefixOnly) {
    struct {
        const char* s;
        const char* prefix;
        int want;
    } const rows[] = {
        {"rgb", "rgb", 1}, {"rgbx", "rgb", 1}, {"rg", "rgb", 0}, {"RGB", "rgb", 0},
        {"", "", 1},       {"x", "", 1},       {"", "auto", 0},  {"bgr", "rgb", 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(pelko::efi::starts_with(r.s, r.prefix), r.want) << r.s << " / " << r.prefix;
    }
}

} // namespace
