// Game controllers through SDL's virtual joysticks: real devices as far as SDL
// and the input service can tell, with real hot-plug events.
#include "tests/input/FakeInputSource.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks how lmInput turns controllers into key states, with virtual SDL devices in place of
// hardware. A test attaches pads, sets raw axis, hat or button values, then calls Step, which
// drains SDL's events into lmInput and runs one update at a chosen time. Results are read back by
// packed key: slot from bit 16, kind from bit 8 (0 axis half, 1 hat direction, 2 button), index in
// the low byte, so button 3 in slot 2 is 0x02020203. Devices are tracked by instance id, because
// SDL's device indices shift on removal.
uint32_t PadKey(uint32_t slot, uint32_t kind, uint32_t index)
{
    return 0x02000000u | slot << 16 | kind << 8 | index;
}

class InputControllers : public InputFixture {
protected:
    std::vector<SDL_JoystickID> attached;

    // Detach erases the id from the list even when no device matches, so this loop ends. It comes
    // before the base teardown because Detach still pumps events into lmInput.
    void TearDown() override
    {
        while (!attached.empty())
            Detach(attached.back());
        InputFixture::TearDown();
    }

    // Hands every queued event to the input service, as the main loop does.
    void Pump()
    {
        // Values set on a virtual joystick take effect only at the next joystick update.
        SDL_JoystickUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            lmInput::HandleSDLEvent(e);
    }

    // With pump false the added event stays queued, so a test can let Initialise meet the device
    // first. The index SDL returns is turned into an instance id at once, as the index may later
    // belong to another device.
    SDL_JoystickID Attach(int axes = 2, int buttons = 4, int hats = 2, bool pump = true)
    {
        const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, hats);
        // An ASSERT needs a void function, and this one returns the id.
        EXPECT_GE(device, 0) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        attached.push_back(id);
        if (pump)
            Pump();
        return id;
    }

    void Detach(SDL_JoystickID id)
    {
        // Detaching moves later devices down one index, so the loop then skips one. That does no
        // harm, since instance ids are unique and the match is already found.
        for (int d = 0; d < SDL_NumJoysticks(); ++d)
            if (SDL_JoystickGetDeviceInstanceID(d) == id)
                SDL_JoystickDetachVirtual(d);
        attached.erase(std::remove(attached.begin(), attached.end(), id), attached.end());
        Pump();
    }

    // The slot whose joystick is this device, -1 when none.
    static int SlotOf(SDL_JoystickID id)
    {
        int found = -1;
        // Goes through all eight slots without stopping at a match, so that a device opened twice
        // fails the test.
        for (int i = 0; i < 8; ++i) {
            const auto* w = lmInput::_SDL2joysticks[i];
            if (w->handle && w->instanceId == id) {
                EXPECT_EQ(found, -1) << "device open in two slots";
                found = i;
            }
        }
        return found;
    }

    // SDL finds a joystick by instance id only while it is open, so the setters below work only on
    // a device lmInput has opened. Their ASSERTs leave just the setter, not the calling test.
    static SDL_Joystick* Pad(SDL_JoystickID id) { return SDL_JoystickFromInstanceID(id); }

    void SetAxis(SDL_JoystickID id, int axis, int value)
    {
        ASSERT_NE(Pad(id), nullptr);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(Pad(id), axis, static_cast<Sint16>(value)), 0);
    }
    void SetButton(SDL_JoystickID id, int button, bool down)
    {
        ASSERT_NE(Pad(id), nullptr);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(Pad(id), button, down ? 1 : 0), 0);
    }
    void SetHat(SDL_JoystickID id, int hat, Uint8 value)
    {
        ASSERT_NE(Pad(id), nullptr);
        ASSERT_EQ(SDL_JoystickSetVirtualHat(Pad(id), hat, value), 0);
    }

    // Pumping first lets the update at time t see the values set just before.
    void Step(uint64_t t)
    {
        Pump();
        UpdateAt(t);
    }
};

// One raw axis value and the states expected of the axis's two halves after it, even index
// positive, odd index negative.
struct StickStep {
    int raw;
    lmInputKeyState positive, negative;
};
struct StickCase {
    const char* name;
    std::vector<StickStep> steps;
};

TEST_F(InputControllers, StickHalves)
{
    // The expected state depends on the path as well as the value: 12500 reads up when reached
    // from 11000, but held when reached from 14000 in small steps. A drop from 20000 straight to
    // 11000 releases at once.
    const StickCase cases[] = {
        {"full right", {{32767, lmKeyPressed, lmKeyUp}, {32767, lmKeyHeld, lmKeyUp}, {0, lmKeyReleased, lmKeyUp}}},
        {"full left", {{-32768, lmKeyUp, lmKeyPressed}, {-32768, lmKeyUp, lmKeyHeld}}},
        {"small step from rest is not judged",
         {{11000, lmKeyUp, lmKeyUp}, {12500, lmKeyUp, lmKeyUp}, {13500, lmKeyPressed, lmKeyUp}}},
        {"fast drift releases", {{20000, lmKeyPressed, lmKeyUp}, {11000, lmKeyReleased, lmKeyUp}}},
        {"slow drift stays held",
         {{20000, lmKeyPressed, lmKeyUp},
          {18500, lmKeyHeld, lmKeyUp},
          {17000, lmKeyHeld, lmKeyUp},
          {15500, lmKeyHeld, lmKeyUp},
          {14000, lmKeyHeld, lmKeyUp},
          {12500, lmKeyHeld, lmKeyUp},
          {11000, lmKeyReleased, lmKeyUp}}},
        {"held just below the threshold", {{13000, lmKeyPressed, lmKeyUp}, {11500, lmKeyHeld, lmKeyUp}, {9000, lmKeyReleased, lmKeyUp}}},
    };
    const SDL_JoystickID pad = Attach();
    ASSERT_EQ(SlotOf(pad), 0);
    for (const StickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Centring the stick and initialising again keeps one case's end out of the next: "full
        // left" ends held, yet the case after it expects both halves up.
        SetAxis(pad, 0, 0);
        Pump();
        lmInput::Initialise();
        // Two axes give four halves, so axis 1 starts at index 2.
        ASSERT_EQ(lmInput::_state->controllers[0].GetAxisHalfCount(), 4u);
        uint64_t t = 1000;
        for (const StickStep& s : c.steps) {
            SCOPED_TRACE("raw " + std::to_string(s.raw));
            SetAxis(pad, 0, s.raw);
            Step(t += 300);
            EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 0, 0)), s.positive);
            EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 0, 1)), s.negative);
            if (s.positive == lmKeyPressed) {
                EXPECT_EQ(lmInput::GetCurrentInput(), PadKey(0, 0, 0));
            }
            EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 0, 2)), lmKeyUp);  // axis 1 untouched
        }
    }
}

TEST_F(InputControllers, HatDirectionsAndIds)
{
    const SDL_JoystickID pad = Attach();
    SetHat(pad, 0, SDL_HAT_UP);
    Step(1000);
    // Written out as a literal so that the key layout is checked apart from PadKey: slot 0, kind
    // 1, index 0.
    EXPECT_EQ(lmInput::GetKeyState(0x02000100u), lmKeyPressed);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 3)), lmKeyUp);

    // Up stays set within the diagonal, so it goes on to held while right is a fresh press. A hat
    // takes 16 indices, with up, down, left and right at 0 to 3, so hat 1's left is 18.
    SetHat(pad, 0, SDL_HAT_RIGHTUP);
    SetHat(pad, 1, SDL_HAT_LEFTDOWN);
    Step(1300);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 0)), lmKeyHeld);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 3)), lmKeyPressed);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 1)), lmKeyUp);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 16 + 1)), lmKeyPressed);  // hat 1 down
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 16 + 2)), lmKeyPressed);  // hat 1 left

    // Removing one direction's fresh press leaves the others alone.
    EXPECT_TRUE(lmInput::RemoveKeyPress(PadKey(0, 1, 3)));
    // Removing a press turns pressed into held rather than up, so a second removal finds nothing
    // fresh and returns false.
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 3)), lmKeyHeld);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 0)), lmKeyHeld);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 18)), lmKeyPressed);
    EXPECT_FALSE(lmInput::RemoveKeyPress(PadKey(0, 1, 3)));

    // Out of range: no third hat, no fifth direction, no kind 3, no slot 8.
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 32)), lmKeyUp);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 1, 4)), lmKeyUp);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 3, 0)), lmKeyUp);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(8, 1, 0)), lmKeyUp);
    EXPECT_FALSE(lmInput::RemoveKeyPress(PadKey(8, 1, 0)));

    // The record form addresses the same states.
    lmInputKeyId id;
    id.slot = 0;
    id.kind = 1;
    id.index = 18;
    EXPECT_EQ(lmInput::GetGamKeyState(id), lmKeyPressed);
    lmInput::SetGamKeyState(id, lmKeyReleased);
    EXPECT_TRUE(lmInput::WasKeyReleased(PadKey(0, 1, 18)));
}

TEST_F(InputControllers, ButtonsOnTheirSlotAndDoublePress)
{
    Attach();
    Attach();
    const SDL_JoystickID third = Attach();
    ASSERT_EQ(SlotOf(third), 2);
    SetButton(third, 3, true);
    Step(1000);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(2, 2, 3)), lmKeyPressed);
    EXPECT_EQ(lmInput::GetCurrentInput(), PadKey(2, 2, 3));
    EXPECT_EQ(lmInput::GetKeyState(PadKey(1, 2, 3)), lmKeyUp);

    SetButton(third, 3, false);
    Step(1100);
    SetButton(third, 3, true);
    Step(1200);
    // The presses at 1000 and 1200 count as a double press, and that update reports no current
    // input.
    EXPECT_TRUE(lmInput::WasKeyDoublePressed(PadKey(2, 2, 3)));
    EXPECT_EQ(lmInput::GetCurrentInput(), 0u);

    // A keyboard press in the same update takes the current input.
    SetButton(third, 0, true);
    fake.Hold({SDL_SCANCODE_A});
    Step(1600);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(2, 2, 0)), lmKeyPressed);
    EXPECT_EQ(lmInput::GetCurrentInput(), 65u);
}

TEST_F(InputControllers, FocusLossNeitherSamplesNorClears)
{
    const SDL_JoystickID pad = Attach();
    SetButton(pad, 1, true);
    Step(1000);
    ASSERT_EQ(lmInput::GetKeyState(PadKey(0, 2, 1)), lmKeyPressed);
    fake.focus = false;
    SetButton(pad, 1, false);
    // The release reaches SDL, but without focus the state is frozen: it does not even move on
    // from pressed to held. The release shows at the first update with focus.
    Step(1300);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 2, 1)), lmKeyPressed);
    fake.focus = true;
    Step(1600);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 2, 1)), lmKeyReleased);
}

TEST_F(InputControllers, UnplugAndReplug)
{
    Attach();
    const SDL_JoystickID second = Attach();
    ASSERT_EQ(SlotOf(second), 1);
    SetButton(second, 0, true);
    Step(1000);
    ASSERT_TRUE(lmInput::IsKeyDown(PadKey(1, 2, 0)));

    // Unplugged with the button still down, to show that no key sticks: the slot's counts drop to
    // zero in both states, and the old key then reads as not down.
    Detach(second);
    EXPECT_EQ(lmInput::_SDL2joysticks[1]->handle, nullptr);
    EXPECT_EQ(lmInput::_SDL2joysticks[1]->instanceId, -1);
    EXPECT_EQ(lmInput::_state->controllers[1].GetButtonCount(), 0u);
    EXPECT_EQ(lmInput::_stateGame->controllers[1].GetButtonCount(), 0u);
    Step(1300);
    EXPECT_FALSE(lmInput::IsKeyDown(PadKey(1, 2, 0)));

    // A different shape from the first pad: six buttons instead of four prove that the slot is
    // sized anew, and button 5 exists only on this one.
    const SDL_JoystickID replug = Attach(1, 6, 0);
    EXPECT_EQ(SlotOf(replug), 1);
    EXPECT_EQ(lmInput::_state->controllers[1].GetButtonCount(), 6u);
    EXPECT_EQ(lmInput::_stateGame->controllers[1].GetButtonCount(), 6u);
    SetButton(replug, 5, true);
    Step(1600);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(1, 2, 5)), lmKeyPressed);
}

// SDL renumbers devices when one goes away: the controller plugged in next
// must still be opened, and no slot may keep a closed device.
TEST_F(InputControllers, ShiftedDeviceIndicesAfterARemoval)
{
    const SDL_JoystickID first = Attach();
    const SDL_JoystickID second = Attach();
    Detach(first);
    EXPECT_EQ(lmInput::_SDL2joysticks[0]->handle, nullptr);
    EXPECT_EQ(SlotOf(second), 1);  // now device 0, still slot 1

    const SDL_JoystickID third = Attach();  // device index 1, whose slot is taken
    EXPECT_EQ(SlotOf(third), 0);
    EXPECT_EQ(SlotOf(second), 1);
    SetButton(second, 2, true);
    SetButton(third, 1, true);
    Step(1000);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(1, 2, 2)), lmKeyPressed);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(0, 2, 1)), lmKeyPressed);

    // The second pad is device 0 but sits in slot 1. Closing by device index would have hit the
    // third pad in slot 0.
    Detach(second);
    EXPECT_EQ(lmInput::_SDL2joysticks[1]->handle, nullptr);
    EXPECT_EQ(SlotOf(third), 0);
}

TEST_F(InputControllers, DevicesPastTheEighth)
{
    std::vector<SDL_JoystickID> pads;
    for (int i = 0; i < 9; ++i)
        pads.push_back(Attach(1, 2, 0));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SlotOf(pads[i]), i);
    EXPECT_EQ(SlotOf(pads[8]), -1);

    // A device index nobody has changes nothing.
    SDL_Event added;
    std::memset(&added, 0, sizeof added);
    added.type = SDL_JOYDEVICEADDED;
    // The nine pads have indices 0 to 8, so 9 is the first one past the end.
    added.jdevice.which = 9;
    lmInput::HandleSDLEvent(added);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SlotOf(pads[i]), i);

    // The ninth takes the first slot that frees up.
    Detach(pads[3]);
    // The ninth pad was attached long before, so it is the removal, not a new added event, that
    // gets it opened.
    EXPECT_EQ(SlotOf(pads[8]), 3);
    SetButton(pads[8], 1, true);
    Step(1000);
    EXPECT_EQ(lmInput::GetKeyState(PadKey(3, 2, 1)), lmKeyPressed);
}

TEST_F(InputControllers, OpenedAtStartupOnlyOnce)
{
    const SDL_JoystickID a = Attach(2, 4, 1, false);
    const SDL_JoystickID b = Attach(2, 4, 1, false);
    lmInput::Initialise();
    Pump();  // the queued added events find both already open
    EXPECT_EQ(SlotOf(a), 0);
    EXPECT_EQ(SlotOf(b), 1);
    EXPECT_EQ(lmInput::_stateMain->controllers[1].GetHatCount(), 1u);
    EXPECT_EQ(lmInput::_stateGame->controllers[1].GetAxisHalfCount(), 4u);
    // A second opening from the queued events would have shown up here, in slot 2 or later.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(lmInput::_SDL2joysticks[i]->handle, nullptr);
}

} // namespace
