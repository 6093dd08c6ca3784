/*
 * Drives one ManipButton in the one-panel scene of InputTest and checks its clicks, textures,
 * state icons and scaling. Events go straight to the button's own handlers, so picking the element
 * under a point plays no part. A press, move, release or cancel changes the checked state and the
 * button texture at once, while the state icon and the scale wait for the next Update, which
 * frame() runs. Signals are counted by spies made afresh in each loop pass, so a pass sees just
 * its own signals.
 */
#include "InputTestFixture.h"

#include "gpu/Texture2D.h"
#include "primitives/ManipButton.h"

#include <QSignalSpy>

#include <functional>

using namespace LibVellox;

namespace {

const QString generic = QStringLiteral(":/Manip/manipButtonGeneric.png");
const QString genericActive = QStringLiteral(":/Manip/manipButtonGeneric_active.png");
const QString orange = QStringLiteral(":/Manip/manipButtonOrange.png");
const QString orangeActive = QStringLiteral(":/Manip/manipButtonOrange_active.png");
const QString acceptNormal = QStringLiteral(":/Manip/acceptButtonNormal.png");
const QString acceptPressed = QStringLiteral(":/Manip/acceptButtonPressed.png");

// A sprite without a texture yields an empty string, so a comparison with a resource path fails as
// an ordinary expectation instead of dereferencing null.
QString texturePath(const Sprite &sprite)
{
    return sprite.texture() ? sprite.texture()->path : QString();
}

} // namespace

class ManipButtonTest : public InputTest
{
protected:
    void SetUp() override
    {
        // Must come first: it makes the scene that the button is added to, and the panel and tool
        // manager that the tests pass on.
        InputTest::SetUp();
        button = std::make_shared<ManipButton>();
        scene->addElement(button);
    }

    // The three ways a press and a release reach a button.
    struct Input
    {
        const char *name;
        // Takes the fixture as an argument because inputs() is static and has no object to
        // capture. The result is that of the button's handler.
        std::function<bool(ManipButtonTest &, int phase)> send;
    };
    static std::vector<Input> inputs()
    {
        return {
            { "mouse",
                [](ManipButtonTest &t, int phase) {
                    return t.button->handleMouseInputEvent(t.mouse(phase, {}), t.tools.get());
                } },
            { "touch",
                [](ManipButtonTest &t, int phase) {
                    // The same touch id serves for each phase, so press, move and release belong
                    // to one finger.
                    return t.button->handleTouchPoint(t.touch(2, phase, {}), t.tools.get());
                } },
            { "pinch",
                [](ManipButtonTest &t, int phase) {
                    // Indexed by the phase, so the entries must stand in the numeric order of the
                    // InputKind values: press, move, release, cancel.
                    const int states[] = { GestureEvent::Started, GestureEvent::Updated, GestureEvent::Finished,
                        GestureEvent::Canceled };
                    return t.button->handlePinchEvent(t.pinch(states[phase], {}), t.tools.get());
                } },
        };
    }

    // Runs the button's update alone, with the panel whose view holds the zoom. Nothing is drawn.
    void frame() { button->Update(panel, context.get()); }

    std::shared_ptr<ManipButton> button;
};

TEST_F(ManipButtonTest, NewButtonIsAnUnsavedGenericPushButton)
{
    EXPECT_EQ(button->type(), 25);
    EXPECT_EQ(button->userData(), 0);
    EXPECT_FALSE(button->isToggleButton());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->uncheckedButtonTexture(), generic);
    EXPECT_EQ(button->checkedButtonTexture(), genericActive);
    EXPECT_EQ(texturePath(*button), generic);
    // The image is carried in the resources: the button takes its size.
    EXPECT_GT(button->Width, 0u);
    EXPECT_FALSE(button->stateSprite());
    EXPECT_FALSE(button->isSelectable());
    EXPECT_TRUE(button->acceptsInput());
    // Asks for persistence on purpose: the button has to refuse it.
    button->setPersistent(true);
    EXPECT_FALSE(button->isPersistent());
    EXPECT_EQ(ManipButton(12).userData(), 12);
}

// One button serves the three inputs in turn, so each pass must leave it unchecked for the next.
TEST_F(ManipButtonTest, PushButtonLooksPressedWhileHeldAndSignalsOnRelease)
{
    for (const Input &input : inputs()) {
        SCOPED_TRACE(input.name);
        QSignalSpy pressed(button.get(), &ManipButton::pressed);
        QSignalSpy toggled(button.get(), &ManipButton::toggled);
        EXPECT_TRUE(input.send(*this, InputKind::Press));
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(texturePath(*button), genericActive);
        // Moves change nothing; the release counts wherever it happens.
        EXPECT_TRUE(input.send(*this, InputKind::Move));
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(pressed.count(), 0);
        EXPECT_TRUE(input.send(*this, InputKind::Release));
        EXPECT_FALSE(button->isChecked());
        EXPECT_EQ(texturePath(*button), generic);
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(toggled.count(), 0);
    }
}

// Each input releases twice, so the button is unchecked again for the next one: false, true after
// the first release, false after the second.
TEST_F(ManipButtonTest, ToggleButtonFlipsOnEachRelease)
{
    button->setToggleButton(true);
    for (const Input &input : inputs()) {
        SCOPED_TRACE(input.name);
        QSignalSpy pressed(button.get(), &ManipButton::pressed);
        QSignalSpy toggled(button.get(), &ManipButton::toggled);
        for (const bool expected : { true, false }) {
            EXPECT_TRUE(input.send(*this, InputKind::Press));
            // A press alone leaves the state of a toggle button as it was.
            EXPECT_EQ(button->isChecked(), !expected);
            EXPECT_TRUE(input.send(*this, InputKind::Release));
            EXPECT_EQ(button->isChecked(), expected);
            EXPECT_EQ(texturePath(*button), expected ? genericActive : generic);
            // Taking from an empty list is not allowed, so a missing signal has to end the test
            // here.
            ASSERT_FALSE(toggled.isEmpty());
            // Removing the signal lets the second release be judged by its own value.
            EXPECT_EQ(toggled.takeFirst().at(0).toBool(), expected);
        }
        EXPECT_EQ(pressed.count(), 0);
    }
}

TEST_F(ManipButtonTest, CancelledPressIsNoClick)
{
    const std::function<bool()> cancels[] = {
        [this] { return button->handleMouseInputEvent(mouse(InputKind::Cancel, {}), tools.get()); },
        [this] { return button->handleTouchPoint(touch(2, InputKind::Cancel, {}), tools.get()); },
    };
    for (const auto &cancel : cancels) {
        QSignalSpy pressed(button.get(), &ManipButton::pressed);
        QSignalSpy toggled(button.get(), &ManipButton::toggled);
        // Both passes press by mouse, so the second one also shows a touch cancel ending a press
        // that the mouse began.
        button->handleMouseInputEvent(mouse(InputKind::Press, {}), tools.get());
        EXPECT_TRUE(cancel());
        EXPECT_FALSE(button->isChecked());
        EXPECT_EQ(texturePath(*button), generic);
        EXPECT_EQ(pressed.count(), 0);
        EXPECT_EQ(toggled.count(), 0);
    }
    // A toggle button keeps its state through a cancel.
    button->setToggleButton(true);
    button->setChecked(true);
    // No press came before this cancel, and it still counts as handled.
    EXPECT_TRUE(button->handleMouseInputEvent(mouse(InputKind::Cancel, {}), tools.get()));
    EXPECT_TRUE(button->isChecked());
}

TEST_F(ManipButtonTest, StateIconsFollowTheStateAtTheNextFrame)
{
    button->setStateTexture(0, acceptPressed);
    // The second call for state 0 replaces the first, which the icon shown after the frame proves.
    button->setStateTexture(0, acceptNormal);
    button->setStateTexture(1, acceptPressed);
    // One icon sprite, over the button, however many icons are set.
    ASSERT_TRUE(button->stateSprite());
    ASSERT_EQ(button->childCount(), 1u);
    EXPECT_EQ(button->children().front(), button->stateSprite());
    EXPECT_FALSE(button->stateSprite()->isPickable());
    EXPECT_FALSE(button->stateSprite()->isSelectable());
    EXPECT_FALSE(button->stateSprite()->texture());

    frame();
    EXPECT_EQ(texturePath(*button->stateSprite()), acceptNormal);
    // The press moves the button to state 1, but the icon stays that of state 0 until the next
    // update.
    button->handleMouseInputEvent(mouse(InputKind::Press, {}), tools.get());
    EXPECT_EQ(texturePath(*button->stateSprite()), acceptNormal);
    frame();
    EXPECT_EQ(texturePath(*button->stateSprite()), acceptPressed);
}

TEST_F(ManipButtonTest, AStateWithoutAnIconShowsNone)
{
    button->setStateTexture(0, acceptNormal);
    frame();
    button->setChecked(true);
    frame();
    const std::shared_ptr<Texture2D> icon = button->stateSprite()->texture();
    ASSERT_TRUE(icon);
    // The icon of state 0 gives way to a texture of width 0, not to a null one, and the sprite's
    // own width must follow it.
    EXPECT_EQ(icon->width, 0);
    EXPECT_EQ(button->stateSprite()->Width, 0u);
}

TEST_F(ManipButtonTest, AButtonWithoutIconsSurvivesItsFirstFrame)
{
    // As a button read from an archive: the icon refresh is pending and there is no icon sprite.
    frame();
    EXPECT_FALSE(button->stateSprite());
    EXPECT_EQ(button->childCount(), 0u);
    // Icons set later still show.
    button->setStateTexture(0, acceptNormal);
    frame();
    EXPECT_EQ(texturePath(*button->stateSprite()), acceptNormal);
}

TEST_F(ManipButtonTest, SetCheckedAnnouncesEveryCall)
{
    QSignalSpy toggled(button.get(), &ManipButton::toggled);
    button->setChecked(true);
    // The value does not change here, yet a second signal is expected.
    button->setChecked(true);
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(1).at(0).toBool());
    EXPECT_EQ(texturePath(*button), genericActive);

    // New button textures show their unchecked image until the state changes again.
    button->setButtonTextures(orange, orangeActive);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(texturePath(*button), orange);
    button->setChecked(true);
    EXPECT_EQ(texturePath(*button), orangeActive);
}

TEST_F(ManipButtonTest, EachFrameScalesTheButtonToTheZoom)
{
    setZoom(3.0f);
    button->setUniformScale(0.25f);
    frame();
    // The zoom replaces the scale set before: 3, not 0.25 x 3 = 0.75.
    EXPECT_EQ(button->scale(), Vector2(3, 3));
    // Following the zoom must not count as a change to the document.
    EXPECT_TRUE(button->isClean());
}
