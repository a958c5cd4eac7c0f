// The key state machine, driven through a scripted source with exact timings.
#include "tests/input/FakeInputSource.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// Checks how sampled keys, mouse buttons, focus and the clock become key states, mostly by putting
// input into the fake source, running one update at a chosen time and reading the state back. A
// table of timed steps covers the press, hold, release and double-press transitions, each case
// starting from freshly initialised states. Separate tests cover press consumption, modifiers and
// buttons, the key map, focus loss, the split between two input states and the temporary-windowed
// countdown. Steps 300 ms apart keep presses outside the 240 ms double-press window where pairing
// is not under test.
constexpr uint32_t kA = 65, kB = 66;

struct Step {
    uint64_t time;
    std::vector<SDL_Scancode> down;
    // Lists only the keys worth checking at this step. An empty list checks no key, yet the step
    // still moves the state machine on and its currentInput is still compared.
    std::vector<std::pair<uint32_t, lmInputKeyState>> expect;
    // Expected key code of a single press made in this very update, otherwise 0. A held key, a
    // release and a double press on its own all give 0.
    uint32_t currentInput;
};

struct TimedCase {
    const char* name;
    std::vector<Step> steps;
};

const SDL_Scancode A = SDL_SCANCODE_A, B = SDL_SCANCODE_B;

// Double-press time runs from press to press, not from the release: presses at 1000 and 1239 pair
// up, while 1000 and 1240 do not, although both cases release at 1100. A completed pair is used
// up, so presses at 1000, 1100 and 1200 read single, double, single. In the last case A at 1100
// still pairs with A at 1000 although B goes down in the same update, and B at 1200 then pairs
// with its own press at 1100.
const std::vector<TimedCase> kCases = {
    {"press, release, rest",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1016, {}, {{kA, lmKeyReleased}}, 0},
      {1032, {}, {{kA, lmKeyUp}}, 0}}},
    {"held",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1016, {A}, {{kA, lmKeyHeld}}, 0},
      {1032, {A}, {{kA, lmKeyHeld}}, 0},
      {1048, {}, {{kA, lmKeyReleased}}, 0}}},
    {"200 ms gives a double press",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1100, {}, {{kA, lmKeyReleased}}, 0},
      {1200, {A}, {{kA, lmKeyDoublePressed}}, 0},
      {1216, {A}, {{kA, lmKeyHeld}}, 0}}},
    {"239 ms is still a double press",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1100, {}, {{kA, lmKeyReleased}}, 0},
      {1239, {A}, {{kA, lmKeyDoublePressed}}, 0}}},
    {"240 ms gives two single presses",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1100, {}, {{kA, lmKeyReleased}}, 0},
      {1240, {A}, {{kA, lmKeyPressed}}, kA}}},
    {"a third quick press is single",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1050, {}, {{kA, lmKeyReleased}}, 0},
      {1100, {A}, {{kA, lmKeyDoublePressed}}, 0},
      {1150, {}, {{kA, lmKeyReleased}}, 0},
      {1200, {A}, {{kA, lmKeyPressed}}, kA}}},
    {"another key in between breaks the pair",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1050, {}, {}, 0},
      {1100, {B}, {{kB, lmKeyPressed}}, kB},
      {1150, {}, {}, 0},
      {1200, {A}, {{kA, lmKeyPressed}}, kA}}},
    {"two keys in one update: both single, highest wins",
     {{1000, {A, B}, {{kA, lmKeyPressed}, {kB, lmKeyPressed}}, kB}}},
    {"partner is read before the update",
     {{1000, {A}, {{kA, lmKeyPressed}}, kA},
      {1050, {}, {}, 0},
      {1100, {A, B}, {{kA, lmKeyDoublePressed}, {kB, lmKeyPressed}}, kB},
      {1150, {}, {}, 0},
      {1200, {B}, {{kB, lmKeyDoublePressed}}, 0}}},
};

class InputKeyStates : public InputFixture {};

TEST_F(InputKeyStates, TimedCases)
{
    for (const TimedCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Several cases end with A still down and the next begins with A down at 1000. Without a
        // fresh start that first step would read as held instead of pressed, and the clock would
        // also run backwards within one history.
        lmInput::Initialise();
        for (const Step& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.time) + " ms");
            // The array is cleared first because a step names the full set of held keys; a key
            // missing from the list must read as let go.
            std::memset(fake.keys, 0, sizeof fake.keys);
            for (SDL_Scancode sc : step.down)
                fake.keys[sc] = 1;
            UpdateAt(step.time);
            for (const auto& e : step.expect)
                EXPECT_EQ(lmInput::GetKeyState(e.first), e.second) << "key " << e.first;
            // Checked at every step, even where no key state is listed, so a stale code left from
            // an earlier press would show up.
            EXPECT_EQ(lmInput::GetCurrentInput(), step.currentInput);
        }
    }
}

TEST_F(InputKeyStates, QueriesFollowTheState)
{
    fake.Hold({A});
    UpdateAt(1000);
    EXPECT_TRUE(lmInput::IsKeyDown(kA));
    EXPECT_TRUE(lmInput::WasKeyPressed(kA));
    EXPECT_FALSE(lmInput::WasKeyDoublePressed(kA));
    // A top byte of 1 addresses the same key; anything above 2 reads as up.
    EXPECT_TRUE(lmInput::IsKeyDown(0x01000000u | kA));
    // The key number is the same as in the accepted query above; only the top byte of 3 makes it
    // read as up. The removal that follows must fail for that reason too, and must leave the real
    // press in place for the next step.
    EXPECT_FALSE(lmInput::IsKeyDown(0x03000000u | kA));
    EXPECT_FALSE(lmInput::RemoveKeyPress(0x03000000u | kA));

    // Taking a press succeeds once: it turns pressed into held, so a second reader in the same
    // frame sees the key down but no new press, and a second removal returns false.
    EXPECT_TRUE(lmInput::RemoveKeyPress(kA));
    EXPECT_EQ(lmInput::GetKeyState(kA), lmKeyHeld);
    EXPECT_FALSE(lmInput::WasKeyPressed(kA));
    EXPECT_TRUE(lmInput::IsKeyDown(kA));
    EXPECT_FALSE(lmInput::RemoveKeyPress(kA));

    fake.Hold({});
    UpdateAt(1300);
    EXPECT_TRUE(lmInput::WasKeyReleased(kA));
    EXPECT_FALSE(lmInput::IsKeyDown(kA));
}

TEST_F(InputKeyStates, ModifiersEnterAndMouseButtons)
{
    fake.Hold({SDL_SCANCODE_LSHIFT, SDL_SCANCODE_KP_ENTER});
    fake.mods = KMOD_LSHIFT;
    fake.buttons = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_X2MASK;
    UpdateAt(1000);
    EXPECT_TRUE(lmInput::IsKeyDown(16));
    EXPECT_TRUE(lmInput::IsKeyDown(160));
    // Left shift sets the general code 16 and the left code 160, but must not leak into the right
    // code 161 or into control, 17.
    EXPECT_FALSE(lmInput::IsKeyDown(161));
    EXPECT_FALSE(lmInput::IsKeyDown(17));
    EXPECT_TRUE(lmInput::IsKeyDown(13));
    EXPECT_TRUE(lmInput::IsMouseDown(1));
    EXPECT_FALSE(lmInput::IsMouseDown(2));
    // Mouse queries count buttons as 1 left, 2 right, 3 middle, with 5 the second extra button.
    // The middle button is therefore 3 here while key code 3 stays up, and numbers outside 1 to 5,
    // such as 0 and 6, read as up.
    EXPECT_TRUE(lmInput::IsMouseDown(3));
    EXPECT_TRUE(lmInput::IsMouseDown(5));
    EXPECT_TRUE(lmInput::WasMousePressed(3));
    EXPECT_FALSE(lmInput::IsMouseDown(0));
    EXPECT_FALSE(lmInput::IsMouseDown(6));
    EXPECT_FALSE(lmInput::IsKeyDown(3));  // no button behind virtual key 3

    // The second Return scancode also counts as Return.
    fake.Hold({static_cast<SDL_Scancode>(158)});
    fake.mods = 0;
    fake.buttons = SDL_BUTTON_RMASK;
    UpdateAt(1300);
    // Keypad Enter is no longer held, so this holds only if scancode 158 alone keeps code 13 down.
    EXPECT_TRUE(lmInput::IsKeyDown(13));
    EXPECT_TRUE(lmInput::WasKeyReleased(16));
    EXPECT_TRUE(lmInput::WasMouseReleased(1));
    EXPECT_TRUE(lmInput::WasMousePressed(2));
}

TEST_F(InputKeyStates, KeyMapCoversTheTable)
{
    EXPECT_EQ(lmInput::GetKeyMapEntry(65), SDL_SCANCODE_A);
    EXPECT_EQ(lmInput::GetKeyMapEntry(48), SDL_SCANCODE_0);
    EXPECT_EQ(lmInput::GetKeyMapEntry(32), SDL_SCANCODE_SPACE);
    EXPECT_EQ(lmInput::GetKeyMapEntry(110), SDL_SCANCODE_KP_DECIMAL);
    EXPECT_EQ(lmInput::GetKeyMapEntry(123), SDL_SCANCODE_F12);
    EXPECT_EQ(lmInput::GetKeyMapEntry(186), SDL_SCANCODE_SEMICOLON);
    EXPECT_EQ(lmInput::GetKeyMapEntry(192), SDL_SCANCODE_GRAVE);
    EXPECT_EQ(lmInput::GetKeyMapEntry(220), SDL_SCANCODE_BACKSLASH);
    EXPECT_EQ(lmInput::GetKeyMapEntry(222), SDL_SCANCODE_APOSTROPHE);
    // Mouse entries hold SDL button numbers, not scancodes: SDL counts right as 3, whereas the key
    // code is 2.
    EXPECT_EQ(lmInput::GetKeyMapEntry(2), 3);  // right mouse button
    // Codes without a counterpart give 0, at the very end of the table as well.
    EXPECT_EQ(lmInput::GetKeyMapEntry(108), 0);
    EXPECT_EQ(lmInput::GetKeyMapEntry(255), 0);
}

TEST_F(InputKeyStates, FocusLossClearsKeysUntilRegained)
{
    fake.Hold({A});
    fake.buttons = SDL_BUTTON_LMASK;
    UpdateAt(1000);
    ASSERT_TRUE(lmInput::IsKeyDown(kA));

    fake.focus = false;
    UpdateAt(1300);
    // Losing focus drops a held key straight to up. A released state here would report a release
    // that never happened on the keyboard.
    EXPECT_EQ(lmInput::GetKeyState(kA), lmKeyUp);
    EXPECT_EQ(lmInput::GetKeyState(1), lmKeyUp);
    EXPECT_EQ(lmInput::GetCurrentInput(), 0u);

    // Still held when focus comes back: a fresh press.
    fake.focus = true;
    UpdateAt(1600);
    EXPECT_EQ(lmInput::GetKeyState(kA), lmKeyPressed);
    EXPECT_EQ(lmInput::GetKeyState(1), lmKeyPressed);
}

TEST_F(InputKeyStates, StatesAreKeptApart)
{
    fake.Hold({A});
    UpdateAt(1000);
    lmInput::SetStateGame();
    // The game state has its own key history, so A is up there until that state is sampled, and
    // the update at 1300 then counts as its first press.
    EXPECT_EQ(lmInput::GetKeyState(kA), lmKeyUp);
    UpdateAt(1300);
    EXPECT_EQ(lmInput::GetKeyState(kA), lmKeyPressed);
    fake.Hold({});
    UpdateAt(1600);
    lmInput::SetStateMain();
    // Main was not sampled meanwhile.
    EXPECT_EQ(lmInput::GetKeyState(kA), lmKeyPressed);
}

TEST_F(InputKeyStates, TemporaryWindowedCountsDownThenWaitsForAPress)
{
    // Each update lowers the count by one until it reaches 1, where it stays until a press is
    // recorded. Starting from 5, the updates leave 4, 3, 2, 1, 1, 1, and the press in the second
    // update, when the count falls to 3, changes nothing.
    lmInput::_temporaryWindowed = 5;
    uint64_t t = 1000;
    const int expected[] = {4, 3, 2, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        // A press before the count reaches 1 does not end it early.
        fake.Hold(i == 1 ? std::initializer_list<SDL_Scancode>{A} : std::initializer_list<SDL_Scancode>{});
        UpdateAt(t += 300);
        EXPECT_EQ(lmInput::_temporaryWindowed.load(), expected[i]) << "update " << i + 1;
    }
    // Unfocused updates still count, but record no press.
    fake.focus = false;
    fake.Hold({B});
    UpdateAt(t += 300);
    EXPECT_EQ(lmInput::_temporaryWindowed.load(), 1);
    fake.focus = true;
    // B has been down since the unfocused update, but regaining focus makes it a fresh press, and
    // that clears the waiting 1.
    UpdateAt(t += 300);
    EXPECT_EQ(lmInput::_temporaryWindowed.load(), 0);

    // Counting from 2 lands on 1 and the same update's press clears it.
    lmInput::_temporaryWindowed = 2;
    fake.Hold({});
    UpdateAt(t += 300);
    EXPECT_EQ(lmInput::_temporaryWindowed.load(), 1);
    lmInput::_temporaryWindowed = 2;
    fake.Hold({A});
    UpdateAt(t += 300);
    EXPECT_EQ(lmInput::_temporaryWindowed.load(), 0);
}

} // namespace
