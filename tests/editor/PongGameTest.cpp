/*
 * Drives the pong game one step at a time without its timer: PongGameTestAccess calls the timer
 * callback directly, reads and overwrites the ball, paddle and serve state, and swaps in fixed
 * functions for the pointer height and the random serve sign, so every tick is repeatable. The
 * parameterised suite repeats the physics checks at four sizes, because the serve speeds, paddle
 * size, speed limit and the computer's step all scale with the game's width or height. The plain
 * tests cover keys, empty sizes, construction, the close button and rendering. Sizes are set
 * before serving, because the serve position and speeds follow from them.
 */
#include <gtest/gtest.h>

#include "editor/PongGame.h"
#include "support/ComponentTestSupport.h"

#include <algorithm>
#include <cmath>

namespace vevodovaru
{
    struct PongGameTestAccess
    {
        // Calls the timer callback synchronously, so a test decides exactly how many steps run and
        // needs no message loop.
        static void tick (PongGame& g)                  { g.timerCallback(); }
        static bool timerRunning (PongGame& g)          { return g.isTimerRunning(); }
        static int timerInterval (PongGame& g)          { return g.getTimerInterval(); }
        static juce::TextButton& closeButton (PongGame& g) { return g.closeButton; }

        // These return references, so a test can place the ball or a paddle anywhere between
        // ticks.
        static float& ballX (PongGame& g)               { return g.ballX; }
        static float& ballY (PongGame& g)               { return g.ballY; }
        static float& velocityX (PongGame& g)           { return g.velocityX; }
        static float& velocityY (PongGame& g)           { return g.velocityY; }
        static float& paddleHalfHeight (PongGame& g)    { return g.paddleHalfHeight; }
        static float& playerY (PongGame& g)             { return g.playerY; }
        static float& aiY (PongGame& g)                 { return g.aiY; }
        static bool& serving (PongGame& g)              { return g.serving; }
        static int& serveCountdown (PongGame& g)        { return g.serveCountdown; }

        // Replacing the pointer hook means no real mouse is read; the player's paddle follows
        // whatever the function returns.
        static void setPointerY (PongGame& g, std::function<float()> source) { g.pointerY = std::move (source); }
        // The lambda captures value by copy, so the hook keeps returning it after this call has
        // returned.
        static void setRandomBool (PongGame& g, bool value)                  { g.nextRandomBool = [value] { return value; }; }
    };
}

namespace
{
    using vevodovaru::PongGame;
    using Access = vevodovaru::PongGameTestAccess;

    // The colours the snapshot test expects for the background and for the ball, paddles and text.
    const juce::Colour backgroundColour { 0xff121216 };
    const juce::Colour foregroundColour { 0xfff2eee6 };

    // A copy of every value a tick could change, so a test can show that a run of ticks or a key
    // changed nothing.
    struct GameState
    {
        float ballX, ballY, velocityX, velocityY, paddleHalfHeight, playerY, aiY;
        int playerScore, aiScore, serveCountdown;
        bool gameOver, serving;

        static GameState of (PongGame& g)
        {
            return { Access::ballX (g), Access::ballY (g), Access::velocityX (g), Access::velocityY (g),
                     Access::paddleHalfHeight (g), Access::playerY (g), Access::aiY (g),
                     g.playerScore, g.aiScore, Access::serveCountdown (g), g.gameOver, Access::serving (g) };
        }

        // Floats are compared exactly, which suits checks that nothing moved at all.
        bool operator== (const GameState& o) const
        {
            return ballX == o.ballX && ballY == o.ballY && velocityX == o.velocityX && velocityY == o.velocityY
                && paddleHalfHeight == o.paddleHalfHeight && playerY == o.playerY && aiY == o.aiY
                && playerScore == o.playerScore && aiScore == o.aiScore && serveCountdown == o.serveCountdown
                && gameOver == o.gameOver && serving == o.serving;
        }
    };

    // The ball's speed is the length of its velocity, whatever its direction.
    float speedOf (PongGame& g)
    {
        return std::hypot (Access::velocityX (g), Access::velocityY (g));
    }

    struct Size { int w, h; };

    // A game of the given size with a fixed pointer height and serve sign, served toward the
    // computer and past its pause, so the next tick moves the ball.
    class PongGameAtSize : public ::testing::TestWithParam<Size>
    {
    protected:
        PongGame game;
        float pointer = 0.0f;
        float w = 0.0f, h = 0.0f;

        void SetUp() override
        {
            game.setSize (GetParam().w, GetParam().h);
            w = (float) GetParam().w;
            h = (float) GetParam().h;
            pointer = h * 0.5f;
            // The lambda captures this, so changing pointer in a test moves the player's paddle on
            // the next tick.
            Access::setPointerY (game, [this] { return pointer; });
            Access::setRandomBool (game, false);
            game.serve (1);
        }

        // Clearing serving and the countdown skips the serve pause, so the next tick moves the
        // ball from (x, y) by (vx, vy).
        void inPlay (float x, float y, float vx, float vy)
        {
            Access::serving (game) = false;
            Access::serveCountdown (game) = 0;
            Access::ballX (game) = x;
            Access::ballY (game) = y;
            Access::velocityX (game) = vx;
            Access::velocityY (game) = vy;
        }

        // The serve speeds scale with the size but have floors: at 360 x 649, 0.0035 * 360 = 1.26
        // is raised to 2.0 while 0.0025 * 649 = 1.6225 stays.
        float serveSpeedX() const { return std::max (0.0035f * w, 2.0f); }
        float serveSpeedY() const { return std::max (0.0025f * h, 1.4f); }
        // The speed limit is 0.035 of the width: 12.6 at 360, 7 at 200 and 56 at 1600.
        float maxSpeed() const    { return 0.035f * w; }
    };
}

// 360 x 649 is the editor; 606 x 1092 the artwork's own size; the small and the tall game reach
// the lower serve speeds and the upper limit of the computer's paddle step.
INSTANTIATE_TEST_SUITE_P (Sizes, PongGameAtSize,
                          ::testing::Values (Size { 360, 649 }, Size { 606, 1092 }, Size { 200, 120 }, Size { 1600, 2400 }),
                          [] (const auto& info) { return std::to_string (info.param.w) + "x" + std::to_string (info.param.h); });

TEST_P (PongGameAtSize, ServeSpeedsAndTheSixtyStepPause)
{
    // All four pairs of serve sign and direction must set the same centre position, paddles, pause
    // and speeds.
    for (const bool randomTrue : { false, true })
        for (const int direction : { 1, -1 })
        {
            Access::setRandomBool (game, randomTrue);
            game.serve (direction);
            EXPECT_FLOAT_EQ (Access::ballX (game), w * 0.5f);
            EXPECT_FLOAT_EQ (Access::ballY (game), h * 0.5f);
            EXPECT_FLOAT_EQ (Access::velocityX (game), (float) direction * serveSpeedX());
            // A true random value serves upward, so the vertical speed is negative.
            EXPECT_FLOAT_EQ (Access::velocityY (game), randomTrue ? -serveSpeedY() : serveSpeedY());
            EXPECT_FLOAT_EQ (Access::playerY (game), h * 0.5f);
            EXPECT_FLOAT_EQ (Access::aiY (game), h * 0.5f);
            // The paddle's half-height is 0.16 of the game's height: about 103.8 at 649.
            EXPECT_FLOAT_EQ (Access::paddleHalfHeight (game), 0.16f * h);
            EXPECT_TRUE (Access::serving (game));
            EXPECT_EQ (Access::serveCountdown (game), 60);
        }

    // The paddles follow during the pause; the ball rests for 59 steps and moves on the 60th.
    Access::setRandomBool (game, false);
    game.serve (1);
    // The pointer moves during the pause to show that the player's paddle keeps following it while
    // the ball rests.
    pointer = h * 0.3f;
    for (int step = 1; step < 60; ++step)
    {
        Access::tick (game);
        ASSERT_TRUE (Access::serving (game)) << step;
        // Exact equality, since a resting ball is never touched, not merely moved by a rounding
        // error.
        ASSERT_EQ (Access::ballX (game), w * 0.5f) << step;
        ASSERT_EQ (Access::ballY (game), h * 0.5f) << step;
    }
    EXPECT_FLOAT_EQ (Access::playerY (game), h * 0.3f);
    EXPECT_EQ (Access::serveCountdown (game), 1);

    Access::tick (game);
    EXPECT_FALSE (Access::serving (game));
    EXPECT_EQ (Access::serveCountdown (game), 0);
    // On the 60th tick the ball moves one full step of its serve velocity.
    EXPECT_FLOAT_EQ (Access::ballX (game), w * 0.5f + serveSpeedX());
    EXPECT_FLOAT_EQ (Access::ballY (game), h * 0.5f + serveSpeedY());
}

TEST_P (PongGameAtSize, WallsBounceTheBallBack)
{
    // The ball's centre is kept between 8 and h - 8: from 8.5 moving by -3 it would reach 5.5, so
    // it is put back to 8 and its vertical speed reversed.
    inPlay (w * 0.5f, 8.5f, 2.0f, -3.0f);
    Access::tick (game);
    EXPECT_EQ (Access::ballY (game), 8.0f);
    EXPECT_EQ (Access::velocityY (game), 3.0f);

    inPlay (w * 0.5f, h - 8.5f, 2.0f, 3.0f);
    Access::tick (game);
    EXPECT_EQ (Access::ballY (game), h - 8.0f);
    EXPECT_EQ (Access::velocityY (game), -3.0f);

    // Touching the wall is not yet past it.
    inPlay (w * 0.5f, 11.0f, 2.0f, -3.0f);
    Access::tick (game);
    EXPECT_EQ (Access::ballY (game), 8.0f);
    EXPECT_EQ (Access::velocityY (game), -3.0f);
}

TEST_P (PongGameAtSize, PlayerPaddleFollowsThePointerWithinTheGame)
{
    const float half = 0.16f * h;
    // The paddle centre follows the pointer but stays at least half a paddle from each edge: -50
    // gives half, h + 50 gives h - half, a height inside stays as it is, and half - 0.5 is raised
    // to half.
    for (const auto& [pointerY, expected] : { std::pair { -50.0f, half }, std::pair { h + 50.0f, h - half },
                                             std::pair { 0.3f * h, 0.3f * h }, std::pair { half - 0.5f, half } })
    {
        pointer = pointerY;
        Access::tick (game);
        EXPECT_FLOAT_EQ (Access::playerY (game), expected) << pointerY;
    }
}

TEST_P (PongGameAtSize, APaddleCentreHitLeavesDownwardAtTheLeastAngle)
{
    // Each hit adds 6 % up to the limit; from 3 that is 3.18 at every tested size, since the
    // smallest limit is 0.035 * 200 = 7.
    const float speed = std::min (maxSpeed(), 1.06f * 3.0f);

    // Player's paddle (face at 40), centred on the ball.
    inPlay (53.0f, h * 0.5f, -3.0f, 0.0f);
    Access::tick (game);
    // A dead-centre hit is raised to the least sine, 0.2, so vx = sqrt(0.96) * speed and vy = 0.2
    // * speed: about 3.116 and 0.636 at 3.18.
    EXPECT_FLOAT_EQ (Access::velocityX (game), std::sqrt (1.0f - 0.04f) * speed);
    EXPECT_FLOAT_EQ (Access::velocityY (game), 0.2f * speed);

    // Computer's paddle (face at w - 40), which stays put while the ball is level with it.
    Access::aiY (game) = h * 0.5f;
    inPlay (w - 53.0f, h * 0.5f, 3.0f, 0.0f);
    Access::tick (game);
    // The ball is level with the computer's paddle, so the paddle must not move before the hit is
    // judged.
    EXPECT_EQ (Access::aiY (game), h * 0.5f);
    EXPECT_FLOAT_EQ (Access::velocityX (game), -std::sqrt (1.0f - 0.04f) * speed);
    EXPECT_FLOAT_EQ (Access::velocityY (game), 0.2f * speed);
}

TEST_P (PongGameAtSize, HitAngleGrowsTowardThePaddleEdgeBetweenTheLimits)
{
    const float half = 0.16f * h;
    struct Case { float offset; float x; bool hit; float sine; };
    // offset: ball centre below the paddle centre at contact; x: ball centre at contact (face 40).
    const Case cases[] = {
        { half + 7.0f,    50.0f, true,   0.5f },  // edge: clamped to the greatest sine
        { -(half + 7.0f), 50.0f, true,  -0.5f },
        { 0.6f * half,    50.0f, true,   0.3f },  // in between: proportional
        { 0.3f * half,    50.0f, true,   0.2f },  // near the centre: raised to the least sine
        { -0.3f * half,   50.0f, true,  -0.2f },
        { half + 8.5f,    50.0f, false,  0.0f },  // just beyond the paddle's end
        { 0.0f,           61.5f, true,   0.2f },  // within reach in front of the face
        { 0.0f,           62.5f, false,  0.0f },  // out of reach
        { 0.0f,           18.5f, true,   0.2f },  // within reach just behind the face
    };

    // The sine is 0.5 times the offset over the half-height, held between 0.2 and 0.5 in size: 0.6
    // of the half gives 0.3, 0.3 of the half would give 0.15 and is raised to 0.2. A hit reaches 7
    // beyond the paddle's end but not 8.5, and from 18.5 to 61.5 across the face but not 62.5.
    for (const auto& c : cases)
    {
        // Serving again first puts both paddles back at the centre, so the offsets are measured
        // from there.
        game.serve (1);
        // The ball starts 4 in front of the contact point moving by -4, so after one tick its
        // centre is at c.x.
        inPlay (c.x + 4.0f, h * 0.5f + c.offset, -4.0f, 0.0f);
        Access::tick (game);

        if (! c.hit)
        {
            // A miss must leave the velocity exactly as it was, not merely close to it.
            EXPECT_EQ (Access::velocityX (game), -4.0f) << c.offset << " " << c.x;
            EXPECT_EQ (Access::velocityY (game), 0.0f) << c.offset << " " << c.x;
            continue;
        }

        const float speed = std::min (maxSpeed(), 1.06f * 4.0f);
        EXPECT_NEAR (speedOf (game), speed, 1e-4f) << c.offset << " " << c.x;
        // The vertical speed over the total speed is the sine of the angle the ball leaves at.
        EXPECT_NEAR (Access::velocityY (game) / speed, c.sine, 1e-5f) << c.offset << " " << c.x;
        EXPECT_GT (Access::velocityX (game), 0.0f) << c.offset << " " << c.x;
    }
}

TEST_P (PongGameAtSize, HitsSpeedTheBallUpToTheLimit)
{
    // A ball at the limit stays at it.
    inPlay (50.0f + maxSpeed(), h * 0.5f, -maxSpeed(), 0.0f);
    Access::tick (game);
    EXPECT_FLOAT_EQ (speedOf (game), maxSpeed());

    // A perfect player (the pointer on the ball) against the computer: every hit is 6 % faster
    // up to 0.035 w, never more, and the player never loses a point.
    game.startGame();
    // The pointer reads the ball's height each tick, so the player's paddle is always centred on
    // the ball.
    Access::setPointerY (game, [this] { return Access::ballY (game); });
    float lastVelocityX = Access::velocityX (game);
    int hits = 0;
    // The run ends after 20000 steps or when the game is over, whichever comes first.
    for (int step = 0; step < 20000 && ! game.gameOver; ++step)
    {
        Access::tick (game);
        // A hit is counted where the horizontal direction flips outside a serve; a serve after a
        // point also flips it, but then serving is true.
        if (! Access::serving (game) && (Access::velocityX (game) > 0) != (lastVelocityX > 0))
        {
            ++hits;
            // The small relative tolerance allows for float rounding at the limit.
            ASSERT_LE (speedOf (game), maxSpeed() * (1.0f + 1e-6f)) << step;
        }
        ASSERT_GE (Access::ballY (game), 8.0f);
        ASSERT_LE (Access::ballY (game), h - 8.0f);
        lastVelocityX = Access::velocityX (game);
    }
    // More than ten hits ensures the rally ran long enough for the speed rule to matter.
    EXPECT_GT (hits, 10);

    // The hit window is 44 wide (22 either side of the face); a ball faster than that per step
    // can pass a paddle, which only games wider than 1257 allow.
    if (maxSpeed() < 44.0f)
    {
        EXPECT_EQ (game.aiScore, 0);
    }
}

TEST_P (PongGameAtSize, ComputerPaddleStepIsLimited)
{
    // The computer's largest step is 0.012 of the height but at most 26: about 7.79 at 649, while
    // 2400 tall would give 28.8 and is cut to 26.
    const float maxStep = std::min (0.012f * h, 26.0f);
    const float half = 0.16f * h;

    // Far from the ball: the largest step (during the serve pause the ball rests).
    game.serve (1);
    Access::ballY (game) = 0.0f;
    Access::tick (game);
    EXPECT_FLOAT_EQ (Access::aiY (game), h * 0.5f - maxStep);

    Access::ballY (game) = h;
    Access::aiY (game) = h * 0.5f;
    Access::tick (game);
    EXPECT_FLOAT_EQ (Access::aiY (game), h * 0.5f + maxStep);

    // Close to it: 0.6 of the distance.
    Access::ballY (game) = h * 0.5f + 1.0f;
    Access::aiY (game) = h * 0.5f;
    Access::tick (game);
    EXPECT_FLOAT_EQ (Access::aiY (game), h * 0.5f + 0.6f);

    // Never beyond the game's edge.
    Access::ballY (game) = 0.0f;
    // From half + 0.5, a full step toward the top would pass the edge, so the paddle stops at
    // half.
    Access::aiY (game) = half + 0.5f;
    Access::tick (game);
    EXPECT_FLOAT_EQ (Access::aiY (game), half);
}

TEST_P (PongGameAtSize, APointServesTowardTheSideThatLostIt)
{
    const float half = 0.16f * h;

    // Past the player, whose paddle is at the bottom.
    pointer = h;
    // Moving by -5 from 12, the ball reaches 7, behind the player's reach, and the point goes to
    // the computer.
    inPlay (12.0f, 30.0f, -5.0f, 0.0f);
    Access::tick (game);
    EXPECT_EQ (game.aiScore, 1);
    EXPECT_EQ (game.playerScore, 0);
    // The new serve goes toward the player, who lost the point, from the centre and with the full
    // pause.
    EXPECT_FLOAT_EQ (Access::velocityX (game), -serveSpeedX());
    EXPECT_FLOAT_EQ (Access::ballX (game), w * 0.5f);
    EXPECT_TRUE (Access::serving (game));
    EXPECT_EQ (Access::serveCountdown (game), 60);

    // Past the computer, whose paddle is at the top and too slow to reach the ball.
    Access::aiY (game) = half;
    inPlay (w - 12.0f, h - 30.0f, 5.0f, 0.0f);
    Access::tick (game);
    EXPECT_EQ (game.aiScore, 1);
    EXPECT_EQ (game.playerScore, 1);
    EXPECT_FLOAT_EQ (Access::velocityX (game), serveSpeedX());
    EXPECT_TRUE (Access::serving (game));
    EXPECT_FALSE (game.gameOver);
}

TEST_P (PongGameAtSize, TheFifthPointEndsTheGameAndStopsTheTimer)
{
    for (const bool playerScoresLast : { true, false })
    {
        game.startGame();
        EXPECT_TRUE (Access::timerRunning (game));
        // The game steps every 10 ms once started.
        EXPECT_EQ (Access::timerInterval (game), 10);

        game.playerScore = 4;
        game.aiScore = 4;
        pointer = h;
        // Both paddles are set away from the ball, so whichever side the ball heads for misses it.
        Access::aiY (game) = 0.16f * h;
        if (playerScoresLast)
            inPlay (w - 12.0f, h - 30.0f, 5.0f, 0.0f);
        else
            inPlay (12.0f, 30.0f, -5.0f, 0.0f);
        Access::tick (game);

        EXPECT_TRUE (game.gameOver);
        EXPECT_FALSE (Access::timerRunning (game));
        EXPECT_EQ (game.playerScore, playerScoresLast ? 5 : 4);
        EXPECT_EQ (game.aiScore, playerScoresLast ? 4 : 5);

        // The final screen stays: ticks change nothing.
        const auto state = GameState::of (game);
        for (int i = 0; i < 100; ++i)
            Access::tick (game);
        EXPECT_TRUE (GameState::of (game) == state);
    }
}

TEST (PongGame, SpaceServesAgainOrStartsANewGame)
{
    struct Case { const char* name; bool over; float velocityX; int expectedDirection; };
    // A re-serve goes against the ball's horizontal direction, with zero treated like moving
    // toward the computer; after the end a new game starts, scores go to zero and the serve goes
    // toward the computer.
    const Case cases[] = {
        { "moving toward the player", false, -3.0f, 1 },
        { "moving toward the computer", false, 3.0f, -1 },
        { "not served yet", false, 0.0f, -1 },
        { "after the end", true, 3.0f, 1 },
    };

    for (const auto& c : cases)
    {
        // Space with Shift must work the same as plain space.
        for (const auto& key : { juce::KeyPress (juce::KeyPress::spaceKey),
                                 juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ') })
        {
            PongGame game;
            game.setSize (360, 649);
            Access::setRandomBool (game, true);
            Access::velocityX (game) = c.velocityX;
            Access::ballX (game) = 20.0f;
            game.playerScore = c.over ? 5 : 2;
            game.aiScore = 3;
            game.gameOver = c.over;

            EXPECT_TRUE (game.keyPressed (key)) << c.name;
            EXPECT_FLOAT_EQ (Access::velocityX (game), (float) c.expectedDirection * 2.0f) << c.name; // max (1.26, 2)
            // A true random value serves upward; 0.0025 * 649 = 1.6225 is above the 1.4 floor.
            EXPECT_FLOAT_EQ (Access::velocityY (game), -std::max (0.0025f * 649.0f, 1.4f)) << c.name;
            EXPECT_FLOAT_EQ (Access::ballX (game), 180.0f) << c.name;
            EXPECT_TRUE (Access::serving (game)) << c.name;
            EXPECT_EQ (Access::serveCountdown (game), 60) << c.name;
            EXPECT_FALSE (game.gameOver) << c.name;
            EXPECT_EQ (game.playerScore, c.over ? 0 : 2) << c.name;
            EXPECT_EQ (game.aiScore, c.over ? 0 : 3) << c.name;
            // Only a new game starts the timer; a re-serve leaves it as it was (stopped here).
            EXPECT_EQ (Access::timerRunning (game), c.over) << c.name;
        }
    }
}

TEST (PongGame, OtherKeysAreNotConsumed)
{
    PongGame game;
    game.setSize (360, 649);
    Access::setRandomBool (game, false);
    game.startGame();
    Access::velocityX (game) = -3.0f;
    const auto state = GameState::of (game);

    for (const auto& key : { juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::returnKey),
                             juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::upKey),
                             juce::KeyPress ('x', juce::ModifierKeys::commandModifier, 'x') })
    {
        // Unhandled keys must return false, so they pass on to other components, and must not
        // change the game.
        EXPECT_FALSE (game.keyPressed (key)) << key.getTextDescription();
        EXPECT_TRUE (GameState::of (game) == state) << key.getTextDescription();
    }
}

TEST (PongGame, AnEmptyGameDoesNotStep)
{
    for (const auto size : { Size { 0, 649 }, Size { 360, 0 }, Size { 0, 0 } })
    {
        PongGame game;
        game.setSize (360, 649);
        Access::setPointerY (game, [] { return 10.0f; });
        Access::setRandomBool (game, false);
        game.startGame();
        // The size shrinks after the game has started, so the game has a ball and paddles but no
        // area to move them in.
        game.setSize (size.w, size.h);

        const auto state = GameState::of (game);
        for (int i = 0; i < 100; ++i)
            Access::tick (game);
        EXPECT_TRUE (GameState::of (game) == state) << size.w << " x " << size.h;
    }
}

TEST (PongGame, ConstructionAndClose)
{
    PongGame game;
    EXPECT_TRUE (game.getWantsKeyboardFocus());
    EXPECT_FALSE (Access::timerRunning (game));
    EXPECT_TRUE (Access::serving (game));
    EXPECT_EQ (Access::serveCountdown (game), 0);
    EXPECT_EQ (Access::velocityX (game), 0.0f);
    EXPECT_FALSE (game.gameOver);
    EXPECT_EQ (game.playerScore + game.aiScore, 0);

    auto& close = Access::closeButton (game);
    // The close button is the game's only child; the field itself is drawn, not built from
    // components.
    EXPECT_EQ (game.getNumChildComponents(), 1);
    EXPECT_TRUE (close.isVisible());
    EXPECT_EQ (close.getButtonText(), "Close");
    EXPECT_EQ (close.getComponentID(), "pongCloseButton");
    EXPECT_EQ (close.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff202026));
    EXPECT_EQ (close.findColour (juce::TextButton::textColourOffId), juce::Colour (0xd9ffffff));

    game.setSize (360, 649);
    // The close button is 100 x 26, 8 from the top and right: 360 - 8 - 100 = 252.
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (252, 8, 100, 26));

    // Close only calls onClose: a running game keeps its timer.
    Access::setRandomBool (game, false);
    game.startGame();
    EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (close));
    int closes = 0;
    game.onClose = [&] { ++closes; };
    EXPECT_TRUE (vevodovaru::test::triggerClickAndWait (close));
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (Access::timerRunning (game));
}

TEST (PongGame, Snapshots)
{
    PongGame game;
    game.setSize (360, 649);
    Access::setRandomBool (game, false);
    game.startGame();

    // Mid-rally: the pointer trails the ball a little, the computer's paddle follows it.
    Access::setPointerY (game, [&game] { return Access::ballY (game) - 20.0f; });
    // 160 ticks are the 60-step serve pause and 100 steps of play.
    for (int i = 0; i < 160; ++i)
        Access::tick (game);
    game.playerScore = 2;
    game.aiScore = 1;
    ASSERT_FALSE (Access::serving (game));

    auto image = game.createComponentSnapshot (game.getLocalBounds());
    vevodovaru::test::writeSnapshot (image, "pong-rally");
    // A point near the lower left corner, away from paddles, ball and text, shows the plain
    // background.
    EXPECT_EQ (image.getPixelAt (4, 640).getARGB(), backgroundColour.getARGB());
    EXPECT_EQ (image.getPixelAt (juce::roundToInt (Access::ballX (game)), juce::roundToInt (Access::ballY (game))).getARGB(),
               foregroundColour.getARGB());
    // x = 37 lies inside the player's paddle, just behind its face at 40, and 323 = 360 - 37
    // inside the computer's.
    EXPECT_EQ (image.getPixelAt (37, juce::roundToInt (Access::playerY (game))).getARGB(), foregroundColour.getARGB());
    EXPECT_EQ (image.getPixelAt (323, juce::roundToInt (Access::aiY (game))).getARGB(), foregroundColour.getARGB());

    // Final screens: no paddles or ball, the result and the footnote.
    for (const bool playerWins : { true, false })
    {
        game.playerScore = playerWins ? 5 : 3;
        game.aiScore = playerWins ? 3 : 5;
        game.gameOver = true;
        image = game.createComponentSnapshot (game.getLocalBounds());
        vevodovaru::test::writeSnapshot (image, playerWins ? "pong-final-win" : "pong-final-lose");
        // On the final screen the paddles are gone, so the same pixel shows the background.
        EXPECT_EQ (image.getPixelAt (37, juce::roundToInt (Access::playerY (game))).getARGB(), backgroundColour.getARGB());
    }
}
