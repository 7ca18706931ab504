// OpenXR's rules of paths, names and interaction profiles, as every runtime of the tests applies
// them: each case on both sides of the rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rulebook/rulebook.h"

namespace {

TEST(RulebookPaths, aPathStringIsWellFormedOrRefusedAsOpenXrSays) {
    struct Case {
        std::string path;
        XrResult expected;
    };
    // A component made only of dots is refused, whether one or two, while a dot beside other
    // characters passes. The length limit counts the terminating zero: a slash and 254 letters
    // take 255 characters and fit into 256 with it, and one letter more does not.
    const Case cases[] = {
        {"/user/hand/left", XR_SUCCESS},
        {"/user/hand/left/input/select/click", XR_SUCCESS},
        {"/interaction_profiles/khr/simple_controller", XR_SUCCESS},
        {"/a-b_c.d/0", XR_SUCCESS},
        {"/", XR_ERROR_PATH_FORMAT_INVALID},
        {"user/hand/left", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/hand/left/", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user//left", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/Hand/left", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/hand left", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/../left", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/./left", XR_ERROR_PATH_FORMAT_INVALID},
        {"/user/.hidden", XR_SUCCESS}, // dots with other characters are allowed
        {"/" + std::string(254, 'a'), XR_SUCCESS},
        {"/" + std::string(255, 'a'), XR_ERROR_PATH_FORMAT_INVALID}, // 256 with no room for 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rulebook::pathString(c.path.c_str()).code, c.expected) << c.path;
    }
    // Tested apart from the table because a std::string cannot hold a null pointer. The error also
    // differs: a missing string is a validation failure, not a badly formed path.
    EXPECT_EQ(rulebook::pathString(nullptr).code, XR_ERROR_VALIDATION_FAILURE);
}

TEST(RulebookPaths, namesAreOnePathComponentAndLocalizedNamesAreNotEmpty) {
    struct Case {
        const char* name;
        const char* localized;
        XrResult expected;
    };
    // The error tells what is wrong: an empty name is an invalid name, while a name with a
    // capital, a slash, a space or only dots is a badly formed path. The localized name is free
    // text, so "Grab Object" passes with its space and capitals, and only an empty one is refused.
    const Case cases[] = {
        {"gameplay", "Gameplay", XR_SUCCESS},
        {"grab_object-2.0", "Grab Object", XR_SUCCESS},
        {"", "Gameplay", XR_ERROR_NAME_INVALID},
        {"Gameplay", "Gameplay", XR_ERROR_PATH_FORMAT_INVALID},
        {"game/play", "Gameplay", XR_ERROR_PATH_FORMAT_INVALID},
        {"..", "Gameplay", XR_ERROR_PATH_FORMAT_INVALID},
        {"INVALID PATH COMPONENT", "Gameplay", XR_ERROR_PATH_FORMAT_INVALID},
        {"gameplay", "", XR_ERROR_LOCALIZED_NAME_INVALID},
    };
    for (const Case& c : cases) {
        // Zero-filled arrays of the size OpenXR gives these fields, as an application would pass
        // them. sizeof below is therefore the size of the whole array and not the length of the
        // text. A new case must fit with its terminating zero, since strcpy does not check.
        char name[XR_MAX_ACTION_SET_NAME_SIZE] = {};
        char localized[XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE] = {};
        std::strcpy(name, c.name);
        std::strcpy(localized, c.localized);
        EXPECT_EQ(rulebook::actionNames(name, sizeof name, localized, sizeof localized).code,
                  c.expected)
            << c.name << " / " << c.localized;
    }
    // A name that fills its array has no room for its end.
    char full[XR_MAX_ACTION_SET_NAME_SIZE];
    // Leaves no terminating zero anywhere in the array, so actionNames must stop looking at the
    // size it is given. Reading on as a C string would run past the end.
    std::memset(full, 'a', sizeof full);
    // 5 is the four letters of "Full" and their terminating zero, so the localized name is valid
    // and only the name can fail.
    EXPECT_EQ(rulebook::actionNames(full, sizeof full, "Full", 5).code, XR_ERROR_NAME_INVALID);
}

TEST(RulebookPaths, subactionPathsAreTopLevelUserPathsNamedOnce) {
    EXPECT_EQ(rulebook::subactionPaths({"/user/hand/left", "/user/hand/right"}).code, XR_SUCCESS);
    EXPECT_EQ(rulebook::subactionPaths({"/user/head", "/user/gamepad"}).code, XR_SUCCESS);
    // Naming one path twice gives the same error as naming a path that is not allowed.
    EXPECT_EQ(rulebook::subactionPaths({"/user/hand/left", "/user/hand/left"}).code,
              XR_ERROR_PATH_UNSUPPORTED);
    // Well formed as a path, but it goes on below the top level user path to an input;
    // "/user/hand" further down fails for the opposite reason, as it stops short of a hand.
    EXPECT_EQ(rulebook::subactionPaths({"/user/hand/left/input/select/click"}).code,
              XR_ERROR_PATH_UNSUPPORTED);
    EXPECT_EQ(rulebook::subactionPaths({"/user/hand"}).code, XR_ERROR_PATH_UNSUPPORTED);
}

TEST(RulebookProfiles, aBindingNamesAnInputOrOutputTheProfileHas) {
    struct Case {
        const char* profile;
        const char* path;
        bool bound;
    };
    // A path is judged against both the profile and the hand: on the Touch controller x belongs to
    // the left hand and a to the right, so each is refused on the other, while b exists on both
    // Index controllers. A path may leave out the last component, as in "input/trigger", but it
    // must name an input: "input" alone is refused. Having an input does not give it every
    // component, as the Index trackpad without click shows.
    const Case cases[] = {
        // What Khronos' hello_xr suggests.
        {"khr/simple_controller", "/user/hand/left/input/select/click", true},
        {"khr/simple_controller", "/user/hand/right/output/haptic", true},
        {"oculus/touch_controller", "/user/hand/left/input/menu/click", true},
        {"oculus/touch_controller", "/user/hand/right/input/squeeze/value", true},
        {"htc/vive_controller", "/user/hand/left/input/trigger/value", true},
        {"valve/index_controller", "/user/hand/right/input/squeeze/force", true},
        {"valve/index_controller", "/user/hand/left/input/b/click", true},
        {"microsoft/motion_controller", "/user/hand/left/input/squeeze/click", true},
        // An identifier stands for its components; a thumbstick is itself an input.
        {"htc/vive_controller", "/user/hand/left/input/trigger", true},
        {"oculus/touch_controller", "/user/hand/left/input/thumbstick", true},
        // Inputs of another controller, of the other hand, or none at all.
        {"khr/simple_controller", "/user/hand/left/input/trigger/value", false},
        {"oculus/touch_controller", "/user/hand/right/input/x/click", false},
        {"oculus/touch_controller", "/user/hand/left/input/a/click", false},
        {"oculus/touch_controller", "/user/hand/left/input/menu", true},
        {"htc/vive_controller", "/user/hand/left/input/squeeze/value", false},
        {"khr/simple_controller", "/user/hand/left/input", false},
        {"khr/simple_controller", "/user/hand/left", false},
        {"khr/simple_controller", "/user/head/input/select/click", false},
        {"valve/index_controller", "/user/hand/left/input/trackpad/click", false},
        // Profiles of other user paths than the hands.
        {"microsoft/xbox_controller", "/user/gamepad/input/thumbstick_left/x", true},
        {"microsoft/xbox_controller", "/user/hand/left/input/a/click", false},
        {"htc/vive_pro", "/user/head/input/volume_up/click", true},
    };
    for (const Case& c : cases) {
        // The table leaves out the common prefix; the lookup takes the full path.
        const rulebook::InteractionProfile* profile =
            rulebook::interactionProfile(std::string("/interaction_profiles/") + c.profile);
        // ASSERT and not EXPECT, because the next check dereferences the pointer. A misspelt
        // profile ends the test here instead of crashing it.
        ASSERT_NE(profile, nullptr) << c.profile;
        EXPECT_EQ(rulebook::hasBindingPath(*profile, c.path), c.bound)
            << c.profile << " " << c.path;
    }
    EXPECT_EQ(rulebook::interactionProfile("/interaction_profiles/acme/wand"), nullptr);
    // The lookup needs the whole path to match: neither a known profile with a component added nor
    // the beginning of one is accepted.
    EXPECT_EQ(rulebook::interactionProfile("/interaction_profiles/khr/simple_controller/invalid"),
              nullptr);
    EXPECT_EQ(rulebook::interactionProfile("/interaction_profiles/khr"), nullptr);
}

TEST(RulebookProfiles, aProfileOrInputThatOpenXR1_1AddsIsUnknownToA1_0Instance) {
    const XrVersion v1_0 = XR_MAKE_VERSION(1, 0, 0), v1_1 = XR_MAKE_VERSION(1, 1, 0);
    const char* hp = "/interaction_profiles/hp/mixed_reality_controller";
    // The version decides at two levels. Here the whole profile is absent from 1.0; further down
    // the profile exists in both versions and only one of its inputs is new.
    EXPECT_EQ(rulebook::interactionProfile(hp, v1_0), nullptr);
    // Must stop the test on failure, as the following check dereferences the result of the same
    // lookup.
    ASSERT_NE(rulebook::interactionProfile(hp, v1_1), nullptr);
    EXPECT_TRUE(rulebook::hasBindingPath(*rulebook::interactionProfile(hp, v1_1),
                                         "/user/hand/left/input/x/click", v1_1));

    // Looked up once as a 1.0 instance and then asked about both versions. The answer follows the
    // version given to hasBindingPath and not the one used for the lookup, so a caller has to pass
    // its version to both.
    const rulebook::InteractionProfile* simple =
        rulebook::interactionProfile("/interaction_profiles/khr/simple_controller", v1_0);
    ASSERT_NE(simple, nullptr);
    const char* surface = "/user/hand/right/input/grip_surface/pose";
    EXPECT_FALSE(rulebook::hasBindingPath(*simple, surface, v1_0));
    EXPECT_TRUE(rulebook::hasBindingPath(*simple, surface, v1_1));
    // What only an extension adds is in neither.
    EXPECT_FALSE(rulebook::hasBindingPath(*simple, "/user/hand/right/input/palm_ext/pose", v1_1));
}

} // namespace
