#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vevodovaru
{
    // The hidden Pong game: the player's paddle follows the mouse, the computer's the ball, first
    // to 5 wins. Stepped by a 10 ms timer; positions in the component's pixels, speeds per step.
    class PongGame : public juce::Component,
                     private juce::Timer
    {
    public:
        PongGame();
        ~PongGame() override;

        void paint (juce::Graphics& g) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;

        // Both scores to 0, a serve toward the computer, the timer running.
        void startGame();
        // The ball to the centre with a fresh speed and a serve pause; +1 toward the computer,
        // -1 toward the player.
        void serve (int direction);

        std::function<void()> onClose;

    private:
        juce::TextButton closeButton { "Close" };

        float ballX = 0.0f, ballY = 0.0f;
        float velocityX = 0.0f, velocityY = 0.0f;
        float paddleHalfHeight = 0.0f;
        float playerY = 0.0f;
        float aiY = 0.0f;

    public:
        int playerScore = 0;
        int aiScore = 0;
        bool gameOver = false;

    private:
        bool serving = true;
        int serveCountdown = 0;

        // Where the player's paddle wants to be: the pointer's height relative to the game,
        // wherever the pointer is. Tests replace it.
        std::function<float()> pointerY;
        // The serve's vertical sign: true serves upward. The framework's shared generator unless
        // a test replaces it.
        std::function<bool()> nextRandomBool;

        void timerCallback() override;
        void handlePaddleHit (float paddleCentre, bool playerSide);
        void updateAiPaddle();
        void scorePoint (int direction);
        void endGame();
        float clampPaddle (float y) const;

        friend struct PongGameTestAccess;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PongGame)
    };
}
