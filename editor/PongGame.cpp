/*
 * Runs a Pong match inside the component. A 10 ms timer moves the ball, the left paddle (which
 * follows the pointer) and the right paddle (the computer's), then repaints. serve centres the
 * ball and both paddles and starts a 60-step pause. timerCallback bounces the ball off the top and
 * bottom, tests only the paddle the ball is heading for, and passes a ball that leaves either side
 * to scorePoint, which serves again or ends the game at 5. Nothing moves until startGame starts
 * the timer. Sizes and speeds scale with the component, with fixed minimums.
 */
#include "editor/PongGame.h"

#include "editor/OverlayCloseButton.h"
#include "platform/JuceCompat.h"

#include <cmath>

namespace vevodovaru
{
    namespace
    {
        constexpr int stepIntervalMs = 10;
        constexpr float ballRadius = 8.0f;
        constexpr float paddleHalfHeightFactor = 0.16f;
        constexpr float paddleWidth = 6.0f;
        constexpr float paddleFaceInset = 40.0f;   // x of the faces: 40 and w - 40
        constexpr float paddleReach = 14.0f;       // beyond the ball radius
        // At a size of 400 × 300 the serve is max(1.4, 2) = 2 px per step across and max(0.75,
        // 1.4) = 1.4 px per step up or down.
        constexpr float serveSpeedXFactor = 0.0035f;
        constexpr float minServeSpeedX = 2.0f;
        constexpr float serveSpeedYFactor = 0.0025f;
        constexpr float minServeSpeedY = 1.4f;
        constexpr int servePauseSteps = 60;
        constexpr float aiGain = 0.6f;
        constexpr float aiMaxStepFactor = 0.012f;
        constexpr float aiMaxStepLimit = 26.0f;
        constexpr float hitSpeedUp = 1.06f;
        constexpr float maxSpeedFactor = 0.035f;
        constexpr float minHitSine = 0.2f;
        constexpr float maxHitSine = 0.5f;
        constexpr int winningScore = 5;

        const juce::Colour backgroundColour { 0xff121216 };
        const juce::Colour centreLineColour { 0x59ffffff };
        const juce::Colour foregroundColour { 0xfff2eee6 };
        const juce::Colour footnoteColour { 0xb2ffffff };
    }

    PongGame::PongGame()
    {
        // Converting from screen coordinates, with no source component, keeps the paddle tracking
        // the pointer even when it is outside the game.
        pointerY = [this]
        {
            const auto screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
            return getLocalPoint (nullptr, screen).y;
        };
        nextRandomBool = [] { return juce::Random::getSystemRandom().nextBool(); };

        setWantsKeyboardFocus (true);

        setUpOverlayCloseButton (closeButton, "pongCloseButton", onClose);
        addAndMakeVisible (closeButton);
    }

    PongGame::~PongGame() = default;

    void PongGame::startGame()
    {
        playerScore = 0;
        aiScore = 0;
        gameOver = false;
        // This serves with the current size. Before the component has one, the ball sits at 0,0 at
        // the minimum speeds, and timerCallback skips every step until both sides are positive.
        serve (1);
        startTimer (stepIntervalMs);
    }

    void PongGame::serve (int direction)
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();

        ballX = w * 0.5f;
        ballY = h * 0.5f;

        const float sign = nextRandomBool() ? -1.0f : 1.0f;
        velocityX = (float) direction * juce::jmax (serveSpeedXFactor * w, minServeSpeedX);
        velocityY = sign * juce::jmax (serveSpeedYFactor * h, minServeSpeedY);

        serving = true;
        serveCountdown = servePauseSteps;

        // The paddle size is set only here, so after a resize it keeps its old half height until
        // the next serve. At a height of 300 the half height is 48 px.
        playerY = h * 0.5f;
        aiY = h * 0.5f;
        paddleHalfHeight = paddleHalfHeightFactor * h;
    }

    float PongGame::clampPaddle (float y) const
    {
        // Not jlimit: after a shrink the old half height may exceed half the new height, and the
        // lower bound then wins.
        if (y < paddleHalfHeight)
            return paddleHalfHeight;

        return juce::jmin (y, (float) getHeight() - paddleHalfHeight);
    }

    void PongGame::timerCallback()
    {
        if (gameOver || getWidth() <= 0 || getHeight() <= 0)
            return;

        const auto w = (float) getWidth();
        const auto h = (float) getHeight();

        playerY = clampPaddle (pointerY());
        updateAiPaddle();

        // The paddles move during the pause, but the screen keeps the serving step until the ball
        // moves again.
        if (serving)
        {
            if (--serveCountdown > 0)
                return;

            serving = false;
        }

        ballX += velocityX;
        ballY += velocityY;

        // The ball is clamped to the wall and its sign is set with abs rather than flipped. A ball
        // still touching the wall on the next step therefore keeps moving away and does not bounce
        // back and forth.
        if (ballY - ballRadius < 0.0f)
        {
            ballY = ballRadius;
            velocityY = std::abs (velocityY);
        }
        else if (ballY + ballRadius > h)
        {
            ballY = h - ballRadius;
            velocityY = -std::abs (velocityY);
        }

        // Only the paddle the ball is heading for; a hit turns it, so one contact is one hit.
        if (velocityX < 0.0f)
            handlePaddleHit (playerY, true);
        else
            handlePaddleHit (aiY, false);

        // The left edge lies behind the player's paddle, so the computer scores there (-1), and
        // the right edge gives the point to the player (+1).
        if (ballX - ballRadius < 0.0f)
            scorePoint (-1);
        else if (ballX + ballRadius > w)
            scorePoint (1);

        repaint();
    }

    void PongGame::handlePaddleHit (float paddleCentre, bool playerSide)
    {
        const auto w = (float) getWidth();
        const float face = playerSide ? paddleFaceInset : w - paddleFaceInset;

        // The contact box uses the 8 px radius plus the 14 px reach. A face at x = 40 is touched
        // when the centre is within 22 px across, and within the half height plus 8 px vertically.
        if (! (std::abs (ballX - face) < ballRadius + paddleReach
               && std::abs (ballY - paddleCentre) < paddleHalfHeight + ballRadius))
            return;

        // The farther from the paddle's centre, the steeper; never flat, never steeper than 30 deg.
        float rel = juce::jlimit (-1.0f, 1.0f, (ballY - paddleCentre) / juce::jmax (paddleHalfHeight, 1.0f))
                    * maxHitSine;

        if (std::abs (rel) < minHitSine)
            rel = rel >= 0.0f ? minHitSine : -minHitSine;

        // Each hit adds 6% to the speed, capped at 3.5% of the width per step. The first hit after
        // a 2 / 1.4 serve goes from about 2.44 to 2.59; at a width of 400 the cap is 14.
        const float speed = juce::jmin (maxSpeedFactor * w,
                                        hitSpeedUp * std::sqrt (velocityX * velocityX + velocityY * velocityY));
        // The horizontal part takes the rest of the speed: with rel = 0.5 it is 0.866 × speed. Its
        // sign comes from the side, so the ball always leaves the paddle toward the other end.
        const float horizontal = std::sqrt (juce::jmax (0.0f, 1.0f - rel * rel)) * speed;

        velocityX = playerSide ? horizontal : -horizontal;
        velocityY = rel * speed;
    }

    void PongGame::updateAiPaddle()
    {
        // At a height of 300 the paddle moves at most 3.6 px per step. With the ball 10 px away,
        // 0.6 × 10 = 6 is cut to 3.6, so a fast ball can outrun it.
        const float maxStep = juce::jmin (aiMaxStepFactor * (float) getHeight(), aiMaxStepLimit);
        const float step = juce::jlimit (-maxStep, maxStep, aiGain * (ballY - aiY));
        aiY = clampPaddle (aiY + step);
    }

    void PongGame::scorePoint (int direction)
    {
        if (direction < 0)
            ++aiScore;
        else
            ++playerScore;

        // The side that lost the point receives the next serve.
        if (playerScore < winningScore && aiScore < winningScore)
            serve (direction);
        else
            endGame();
    }

    void PongGame::endGame()
    {
        gameOver = true;
        stopTimer();
        repaint();
    }

    bool PongGame::keyPressed (const juce::KeyPress& key)
    {
        if (key.getKeyCode() != juce::KeyPress::spaceKey)
            return false;

        if (gameOver)
            startGame();
        else
            serve (velocityX < 0.0f ? 1 : -1);

        repaint();
        return true;
    }

    void PongGame::paint (juce::Graphics& g)
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();

        g.fillAll (backgroundColour);

        g.setColour (centreLineColour);
        for (int i = 0; (float) (i * 26) < h; ++i)
            g.fillRect (juce::Rectangle<float> (w * 0.5f - 2.0f, (float) (i * 26), 4.0f, 14.0f));

        g.setColour (foregroundColour);
        g.setFont (tamsel::compat::makeFont (28.0f, true));
        g.drawText (juce::String (playerScore), juce::Rectangle<float> (0.0f, 20.0f, w * 0.5f - 60.0f, 40.0f),
                    juce::Justification::centredRight, false);
        g.drawText (juce::String (aiScore), juce::Rectangle<float> (w * 0.5f + 60.0f, 20.0f, w * 0.5f - 60.0f, 40.0f),
                    juce::Justification::centredLeft, false);

        if (gameOver)
        {
            g.setFont (tamsel::compat::makeFont (34.0f, true));
            g.drawText (playerScore >= aiScore ? "YOU WIN" : "AI WINS",
                        juce::Rectangle<float> (0.0f, 0.45f * h, w, 44.0f), juce::Justification::centred, true);

            g.setColour (footnoteColour);
            g.setFont (tamsel::compat::makeFont (14.0f));
            g.drawText ("You found the hidden game",
                        juce::Rectangle<float> (0.0f, 0.45f * h + 48.0f, w, 22.0f), juce::Justification::centred, true);
            return;
        }

        const float paddleHeight = 2.0f * paddleHalfHeight;
        // The player's paddle is drawn to the left of its face and the computer's to the right of
        // its face, so each sits behind the face the ball bounces off.
        g.fillRect (juce::Rectangle<float> (paddleFaceInset - paddleWidth, playerY - paddleHalfHeight, paddleWidth, paddleHeight));
        g.fillRect (juce::Rectangle<float> (w - paddleFaceInset, aiY - paddleHalfHeight, paddleWidth, paddleHeight));
        g.fillEllipse (ballX - ballRadius, ballY - ballRadius, 2.0f * ballRadius, 2.0f * ballRadius);
    }

    void PongGame::resized()
    {
        // The close button is 100 × 26 px, placed 8 px from the top and right edges.
        closeButton.setBounds (getWidth() - 108, 8, 100, 26);
    }
}
