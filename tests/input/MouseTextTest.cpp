// Mouse mapping into the 16:9 viewport, cursor hiding, wheel, typed text and
// the clipboard.
#include "tests/input/FakeInputSource.h"
#include "tests/support/TestEnvironment.h"

#include <cstring>

namespace {

// Checks mouse coordinates, cursor visibility, wheel steps, typed text and the clipboard. Position
// and cursor tests set the fake mouse and run an update, since sampling happens there. Text and
// wheel tests hand over SDL events, which collect in both input states until UpdateEnd of the
// current state moves its text on and clears its scroll. The clipboard tests go without the
// fixture and depend instead on whether SDL video is running.
class InputMouseText : public InputFixture {};

struct ViewportCase {
    int screenW, screenH, mouseX, mouseY;
    int viewportW, viewportH;
    float expectX, expectY;
};

TEST_F(InputMouseText, MouseIsOffsetIntoTheFittedViewport)
{
    // The mouse loses half the difference between screen and viewport, in whole pixels. At 1920 x
    // 1200 the bars are (1200 - 1080) / 2 = 60 high, so y 200 becomes 140. Rounding up can make
    // the viewport larger than the screen: 1000 wide becomes 63 * 16 = 1008, the offset is -4 and
    // x 0 maps to 4, while (1000 - 567) / 2 is cut to 216. At height 1079 the half pixel is cut to
    // 0, so y stays 10.
    const ViewportCase cases[] = {
        {1920, 1080, 100, 200, 1920, 1080, 100, 200},
        {1920, 1200, 100, 200, 1920, 1080, 100, 140},   // bars above and below
        {2560, 1080, 400, 10, 1920, 1080, 80, 10},      // bars left and right
        {2560, 1079, 400, 10, 1920, 1080, 80, 10},      // height rounded up to 9s
        {1280, 800, 0, 40, 1280, 720, 0, 0},
        {1000, 1000, 0, 0, 1008, 567, 4, -216},         // width rounded up to 16s
    };
    for (const ViewportCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + "x" + std::to_string(c.screenH));
        lmInput::SetScreenSize(c.screenW, c.screenH);
        fake.mouseX = c.mouseX;
        fake.mouseY = c.mouseY;
        UpdateAt(1000);
        EXPECT_EQ(lmInput::_viewportWidth, c.viewportW);
        EXPECT_EQ(lmInput::_viewportHeight, c.viewportH);
        EXPECT_FLOAT_EQ(lmInput::GetMousePosition().x, c.expectX);
        EXPECT_FLOAT_EQ(lmInput::GetMousePosition().y, c.expectY);
    }
}

TEST_F(InputMouseText, ZeroWindowKeepsThePreviousViewport)
{
    UpdateAt(1000);
    // A window with a zero side has no usable shape to fit, so the last good viewport must survive
    // the update.
    lmInput::SetScreenSize(0, 1080);
    UpdateAt(1100);
    EXPECT_EQ(lmInput::_viewportWidth, 1920);
    EXPECT_EQ(lmInput::_viewportHeight, 1080);
}

TEST_F(InputMouseText, CentreAndEmulatedScreen)
{
    fake.mouseX = 1500;
    fake.mouseY = 300;
    UpdateAt(1000);
    // Measured from the middle of the 1920 x 1080 viewport: 1500 - 960 = 540 and 300 - 540 = -240,
    // so points above the middle are negative.
    EXPECT_FLOAT_EQ(lmInput::GetMousePositionCenter().x, 540);
    EXPECT_FLOAT_EQ(lmInput::GetMousePositionCenter().y, -240);
    EXPECT_FLOAT_EQ(lmInput::GetMousePositionX(), 1500);
    // With a 1280-wide emulated screen both axes scale by 1280 / 1920.
    lmInput::SetMouseScale(1920, 1280);
    // 1500 * 1280 / 1920 = 1000, and y goes from 300 to 200 by the same width ratio. The fixture's
    // emulated width of 0 leaves positions unscaled, as the check before showed.
    EXPECT_FLOAT_EQ(lmInput::GetMousePositionX(), 1000);
    EXPECT_FLOAT_EQ(lmInput::GetMousePositionY(), 200);
    // No viewport yet: unscaled rather than a division by zero.
    lmInput::SetMouseScale(0, 1280);
    EXPECT_FLOAT_EQ(lmInput::GetMousePositionX(), 1500);
}

TEST_F(InputMouseText, CursorHidesAfterFiveSecondsAndReturnsOnMovement)
{
    fake.mouseX = 500;
    fake.mouseY = 500;
    UpdateAt(10000);  // first sample is a move from (0, 0)
    EXPECT_TRUE(lmInput::_mouseVisible);
    // Exactly 5000 ms after the move the cursor still shows; it takes one more millisecond to hide
    // it.
    UpdateAt(15000);
    EXPECT_TRUE(lmInput::_mouseVisible);
    UpdateAt(15001);
    EXPECT_FALSE(lmInput::_mouseVisible);
    EXPECT_FALSE(fake.cursorShown);

    fake.mouseX = 501;  // squared distance 1: not a movement
    UpdateAt(15100);
    EXPECT_FALSE(lmInput::_mouseVisible);
    fake.mouseX = 502;
    // From (501, 500) this is 1 + 1 = 2, the smallest whole-pixel step beyond the 1 that was
    // ignored.
    fake.mouseY = 501;  // squared distance 2
    UpdateAt(15200);
    EXPECT_TRUE(lmInput::_mouseVisible);
    EXPECT_TRUE(fake.cursorShown);
    const int calls = fake.cursorCalls;
    UpdateAt(15300);
    EXPECT_EQ(fake.cursorCalls, calls);  // no repeated calls while nothing changes
}

// Copies at most one byte less than the event's buffer, so the zeroed last byte always ends the
// string; longer text is cut, possibly inside a UTF-8 character.
SDL_Event TextEvent(const char* text)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

// Zeroing the event leaves its wheel direction at SDL's normal setting, so y keeps its sign.
SDL_Event WheelEvent(int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return e;
}

TEST_F(InputMouseText, TextArrivesAfterTheNextUpdateEnd)
{
    lmInput::HandleSDLEvent(TextEvent("h\xc3\xa9"));
    lmInput::HandleSDLEvent(TextEvent("y"));
    UpdateAt(1000);
    EXPECT_EQ(lmInput::GetTextInput(), "");
    lmInput::UpdateEnd();
    EXPECT_EQ(lmInput::GetTextInput(), "h\xc3\xa9y");
    EXPECT_TRUE(lmInput::_state->pendingText.empty());

    // Typed during the next frame: the buffers swap again.
    lmInput::HandleSDLEvent(TextEvent("z"));
    EXPECT_EQ(lmInput::GetTextInput(), "h\xc3\xa9y");
    lmInput::UpdateEnd();
    EXPECT_EQ(lmInput::GetTextInput(), "z");
    // Nothing was typed since the last swap, so the text must come out empty. A buffer swapped
    // back in without being cleared would bring old text up again.
    lmInput::UpdateEnd();
    EXPECT_EQ(lmInput::GetTextInput(), "");
}

TEST_F(InputMouseText, BothStatesCollectButOnlyTheCurrentOneConsumes)
{
    lmInput::HandleSDLEvent(TextEvent("go"));
    lmInput::HandleSDLEvent(WheelEvent(3));
    lmInput::HandleSDLEvent(WheelEvent(-1));
    EXPECT_EQ(lmInput::GetMouseScroll(), 2);
    lmInput::UpdateEnd();
    EXPECT_EQ(lmInput::GetMouseScroll(), 0);
    EXPECT_EQ(lmInput::GetTextInput(), "go");

    lmInput::SetStateGame();
    // UpdateEnd on the main state left the game state alone: its scroll is still 3 - 1 = 2, and
    // its text stays pending until its own UpdateEnd.
    EXPECT_EQ(lmInput::GetMouseScroll(), 2);
    EXPECT_EQ(lmInput::GetTextInput(), "");
    lmInput::UpdateEnd();
    EXPECT_EQ(lmInput::GetTextInput(), "go");

    lmInput::AddScrollOffset(-1.75f);
    EXPECT_EQ(lmInput::GetMouseScroll(), -1);  // truncated toward zero

    // Events the service does not use change nothing.
    SDL_Event other;
    std::memset(&other, 0, sizeof other);
    other.type = SDL_KEYDOWN;
    lmInput::HandleSDLEvent(other);
    EXPECT_EQ(lmInput::GetMouseScroll(), -1);
}

TEST(InputClipboard, RoundTripsThroughTheSystemClipboard)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "no display";
    // The SDL clipboard needs the video subsystem. It is shut down again at the end so that the
    // next test can find video off.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("clipboard", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    EXPECT_TRUE(lmInput::SetClipboardText("tidewisp \xe2\x9c\x93 clip"));
    EXPECT_EQ(lmInput::GetClipboardText(), "tidewisp \xe2\x9c\x93 clip");
    // Empty text must replace the earlier clip and still count as success.
    EXPECT_TRUE(lmInput::SetClipboardText(""));
    EXPECT_EQ(lmInput::GetClipboardText(), "");
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(InputClipboard, WithoutVideoReadsEmptyAndReportsFailure)
{
    // Video left running by anything else in the process would make the clipboard work, so the
    // failure path can be checked only when it is off.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "video already running";
    EXPECT_EQ(lmInput::GetClipboardText(), "");
    EXPECT_FALSE(lmInput::SetClipboardText("x"));
}

} // namespace
