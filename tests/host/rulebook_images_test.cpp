// The rulebook's swapchain images: how many a swapchain has.
#include <gtest/gtest.h>

#include "rulebook/rulebook.h"

namespace {

TEST(RulebookImages, aStaticSwapchainHasOneImageAcquiredOnlyOnce) {
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    // Without the static flag the requested count is kept.
    EXPECT_EQ(rulebook::imagesFor(info, 3).count, 3u);

    info.createFlags = XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
    rulebook::SwapchainImages images = rulebook::imagesFor(info, 3);
    EXPECT_EQ(images.count, 1u);
    // Not a valid index here, so the 0 expected below must have been written by acquireImage.
    uint32_t index = 7;
    ASSERT_EQ(rulebook::acquireImage(images, nullptr, &index).code, XR_SUCCESS);
    EXPECT_EQ(index, 0u);
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    ASSERT_EQ(rulebook::checkWait(images, &wait).code, XR_SUCCESS);
    // Records the outcome of the wait, which checkWait only validates; the release comes after it.
    rulebook::finishWait(images, XR_SUCCESS);
    ASSERT_EQ(rulebook::releaseImage(images, nullptr).code, XR_SUCCESS);
    // The only image has been released, yet a second acquire is refused.
    EXPECT_EQ(rulebook::acquireImage(images, nullptr, &index).code, XR_ERROR_CALL_ORDER_INVALID);
}

} // namespace
