#include "PanelSupport.h"

// The product's presenter, as the update thread uses it: the box runs on the
// message thread while the calling thread waits for it to be dismissed.
TEST (AlertWindowBoxPresenter, ShowsBoxesFromTheUpdateThreadAndReturnsWhenDismissed)
{
    const AlertWindowDismisser dismisser;
    std::atomic<bool> returned { false };

    juce::Thread::launch ([&] {
        AlertWindowBoxPresenter::instance().showWarning ("ERROR", "Time out error(1)", "OK");
        AlertWindowBoxPresenter::instance().showInfo ({}, "Firmware update completed!", "OK");
        returned = true;
    });

    ASSERT_TRUE (pumpUntil ([&] { return returned.load(); }));
    const std::vector<ShownBox> expected { errorBox ("Time out error(1)"),
                                           { "info", "", "Firmware update completed!", { "OK" }, false } };
    EXPECT_EQ (dismisser.getBoxes(), expected);
}
